"""The service's published contract: notices, daysToReceive, drafts, labels and
moves, the default form of a single message, and the switchable answer forms."""

import base64
import math
import time
import unittest

from simharness import DemoSimulatorTest, Simulator

from edsim.clock import parse_iso
from edsim.seed import LAW_OFFICE, MUNICIPALITY, PERSON, PUBLIC_SENDERS
from edsim.service import DEFAULTS

SYSNAME = "Skrytex"
DAY = 86400


class ContractTest(DemoSimulatorTest):
    MAILBOXES = (LAW_OFFICE, MUNICIPALITY, PERSON)

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", DEFAULTS)

    # --- helpers ----------------------------------------------------------------

    def get(self, resource, query="", expect=200, address=LAW_OFFICE):
        return self.sim.api_json("GET", address, resource, self.tokens[address], query=query, expect=expect)

    def listing(self, address=LAW_OFFICE, **params):
        params = dict({"format": "metadata", "limit": 2000}, **params)
        return self.get("messages", "&".join("%s=%s" % kv for kv in params.items()), address=address)

    def everything(self, address=LAW_OFFICE):
        return self.listing(address)["messages"]

    def patch(self, ids, op, label, expect=200):
        return self.sim.api_json("PATCH", LAW_OFFICE, "messages/%s/message_control_data" % ids,
                                 self.tokens[LAW_OFFICE], [{"op": op, "path": "labels", "value": [label]}],
                                 expect=expect)

    def notices(self, address=LAW_OFFICE):
        return [m for m in self.everything(address) if m["messageControlData"]["messageType"] == "Stub"]

    def deemed_notice(self):
        return next(m for m in self.notices() if "receiptDate" in m["messageMetadata"])

    def fresh_notice(self):
        return next(m for m in self.notices() if "receiptDate" not in m["messageMetadata"])

    def add_message(self, **fields):
        return self.sim.admin("POST", "messages", dict({"address": LAW_OFFICE, "subject": "Pismo"}, **fields))

    def assertCountsMatchListing(self):
        """numberMessages and ?label= both go by where a message sits."""
        for folder in self.get("numberMessages"):
            if folder["label"] == "DRAFTS":
                continue
            with self.subTest(folder=folder["label"]):
                listed = self.listing(label=folder["label"], format="minimal")
                unread = self.listing(label=folder["label"], format="minimal", opened="false")
                self.assertEqual((folder["total"], folder["numberOfUnreadMessages"]),
                                 (listed["total"], unread["total"]))

    # --- notices and daysToReceive ------------------------------------------------

    def test_days_to_receive_only_from_public_senders_to_firms_and_persons(self):
        cases = [(LAW_OFFICE, False), (PERSON, False), (MUNICIPALITY, True)]
        for address, public_recipient in cases:
            with self.subTest(address):
                messages = self.everything(address)
                stubs = 0
                for m in messages:
                    meta, control = m["messageMetadata"], m["messageControlData"]
                    incoming = meta["from"]["eDeliveryAddress"] != address
                    letter = control["messageType"] in ("Message", "Stub")
                    public_sender = meta["from"]["eDeliveryAddress"] in PUBLIC_SENDERS
                    expected = incoming and letter and public_sender and not public_recipient
                    self.assertEqual("daysToReceive" in control, expected, meta["subject"])
                    if expected:
                        self.assertIsInstance(control["daysToReceive"], int)
                    if control["messageType"] == "Stub":
                        stubs += 1
                        self.assertTrue(expected)
                        self.assertFalse(control["opened"])
                        self.assertNotIn("status", control)
                        self.assertNotIn("labels", control)
                    elif expected and not control["opened"]:
                        self.fail("an unopened letter from a public sender is no notice: " + meta["subject"])
                self.assertEqual(stubs > 0, not public_recipient)

        self.sim.admin("POST", "config", {"days_to_receive_form": "string"})
        forms = {type(m["messageControlData"].get("daysToReceive")) for m in self.everything()}
        self.assertEqual(forms, {str, type(None)})

    def test_notice_counts_as_delivered_after_fourteen_days(self):
        now = time.time()
        for m in self.notices() + self.notices(PERSON):
            meta, control = m["messageMetadata"], m["messageControlData"]
            with self.subTest(meta["subject"]):
                age = now - parse_iso(meta["eventDate"])
                if age >= 14 * DAY:
                    self.assertEqual(parse_iso(meta["receiptDate"]), parse_iso(meta["eventDate"]) + 14 * DAY)
                    self.assertEqual(control["daysToReceive"], 0)
                else:
                    self.assertNotIn("receiptDate", meta)
                    self.assertIn(control["daysToReceive"], (14 - math.floor(age / DAY), 13 - math.floor(age / DAY)))
                self.assertFalse(control["opened"])
        self.assertTrue(self.deemed_notice())
        self.assertTrue(self.fresh_notice())
        self.assertTrue(self.notices(PERSON))

    def test_first_full_fetch_turns_a_notice_into_the_letter(self):
        cases = [
            # name, which notice, query, status after, receipt date kept
            ("fresh notice", self.fresh_notice, "format=full", "Doręczona", False),
            ("deemed notice", self.deemed_notice, "format=full", "Uznana za doręczoną", True),
            ("fresh notice, no format", self.fresh_notice, "", "Doręczona", False),
        ]
        for name, which, query, status, kept in cases:
            with self.subTest(name):
                self.sim.admin("POST", "reset")
                before = which()
                mid = before["messageMetadata"]["messageId"]
                unread = next(f for f in self.get("numberMessages") if f["label"] == "INBOX")["numberOfUnreadMessages"]
                letter = self.get("messages/" + mid, query)[0]
                control = letter["messageControlData"]
                self.assertEqual((control["messageType"], control["opened"], control["status"]),
                                 ("Message", True, status))
                self.assertEqual(control["labels"], [{"label": "INBOX", "messageLocation": "INBOX"}])
                self.assertIn("textBody", letter)
                receipt = letter["messageMetadata"]["receiptDate"]
                if kept:
                    self.assertEqual(receipt, before["messageMetadata"]["receiptDate"])
                else:
                    self.assertLess(abs(parse_iso(receipt) - time.time()), 60)
                again = self.get("messages/" + mid, "format=metadata")[0]
                self.assertEqual(again["messageControlData"], dict(control))
                self.assertEqual(again["messageMetadata"]["receiptDate"], receipt)
                self.assertEqual(next(f for f in self.get("numberMessages")
                                      if f["label"] == "INBOX")["numberOfUnreadMessages"], unread - 1)

    def test_only_the_full_form_receives(self):
        cases = [("", True), ("format=full", True), ("format=metadata", False), ("format=minimal", False)]
        for query, receives in cases:
            with self.subTest(query=query):
                self.sim.admin("POST", "reset")
                mid = self.fresh_notice()["messageMetadata"]["messageId"]
                answer = self.get("messages/" + mid, query)[0]
                self.assertEqual("textBody" in answer, receives)
                after = self.get("messages/" + mid, "format=metadata")[0]["messageControlData"]
                self.assertEqual(after["opened"], receives)

    # --- senders --------------------------------------------------------------------

    def test_persons_and_firms_as_senders(self):
        contributors = [m["messageMetadata"]["from"]["contributor"]
                        for address in (LAW_OFFICE, MUNICIPALITY, PERSON) for m in self.everything(address)]
        persons = [c for c in contributors if "firstName" in c]
        firms = [c for c in contributors if "companyName" in c]
        self.assertEqual(len(persons) + len(firms), len(contributors))
        self.assertTrue(persons)
        for c in persons:
            self.assertEqual(set(c), {"firstName", "lastName"})
        self.assertTrue(any("companyNameContinued" in c for c in firms))
        self.assertTrue(all(len(c["companyName"]) <= 1900 and len(c.get("companyNameContinued", "")) <= 100
                            for c in firms))

    # --- drafts ---------------------------------------------------------------------

    def test_drafts(self):
        cases = [
            # drafts_label, label in the answers, listing by label allowed
            ("DRAFTS", "DRAFTS", False),
            ("DRAFT", "DRAFT", True),
        ]
        for setting, label, listable in cases:
            with self.subTest(setting):
                self.sim.admin("POST", "config", {"drafts_label": setting})
                folder = next(f for f in self.get("numberMessages") if f["directoryId"] == "3")
                self.assertEqual((folder["label"], folder["name"], folder["total"]), (label, "DRAFT", 1))
                drafts = self.get("drafts", "format=metadata")
                self.assertEqual((drafts["total"], drafts["resultSize"]), (1, 1))
                control = drafts["messages"][0]["messageControlData"]
                self.assertEqual(control["labels"], [{"label": label, "messageLocation": label}])
                self.assertEqual(control["status"], "Robocza")
                everything = [m["messageMetadata"]["messageId"] for m in self.everything()]
                self.assertEqual(drafts["messages"][0]["messageMetadata"]["messageId"] in everything, listable)
                for asked in ("DRAFTS", "DRAFT"):
                    if listable and asked == label:
                        self.assertEqual(self.listing(label=asked)["messages"], drafts["messages"])
                    else:
                        refusal = self.get("messages", "label=" + asked, expect=400)
                        self.assertEqual(refusal[0]["error"], "UAAPI9001")
                        self.assertIn("drafts", refusal[0]["error_description"])

    def test_drafts_pages_hold_at_most_100(self):
        self.sim.admin("POST", "generate", {"address": LAW_OFFICE, "label": "DRAFTS", "count": 150})
        cases = [("", 20), ("limit=100", 100), ("limit=100&offset=100", 51), ("limit=1&offset=151", 0)]
        for query, size in cases:
            with self.subTest(query=query):
                page = self.get("drafts", query)
                self.assertEqual((page["total"], page["resultSize"], len(page["messages"])), (151, size, size))
        for bad in ("limit=101", "limit=0", "offset=-1"):
            with self.subTest(bad=bad):
                self.assertEqual(self.get("drafts", bad, expect=400)[0]["error"], "UAAPI9001")

    # --- labels and moves ---------------------------------------------------------------

    def test_moves_change_only_the_location(self):
        self.sim.admin("POST", "folders", {"address": LAW_OFFICE, "name": "Tymczasowy", "label": "TYMCZASOWY"})
        letter = self.add_message(received=True)["messageId"]
        sent = self.listing(label="SENT", limit=1)["messages"][0]["messageMetadata"]["messageId"]
        steps = [
            # message, op, label, status, location afterwards or error code
            (letter, "add", "SPRAWY_SADOWE", 200, "SPRAWY_SADOWE"),
            (letter, "add", "TRASH", 200, "TRASH"),
            (letter, "remove", "TRASH", 200, "SPRAWY_SADOWE"),
            (letter, "remove", "TRASH", 400, "UAAPI9015"),
            (letter, "add", "TYMCZASOWY", 200, "TYMCZASOWY"),
            (letter, "add", "TYMCZASOWY", 400, "UAAPI0091"),
            (letter, "add", "TRASH", 200, "TRASH"),
            (letter, "delete folder", "TYMCZASOWY", None, None),
            (letter, "remove", "TRASH", 200, "INBOX"),
            (letter, "add", "SENT", 400, "UAAPI9011"),
            (letter, "add", "DRAFTS", 400, "UAAPI9011"),
            (letter, "add", "OUTBOX", 400, "UAAPI9011"),
            (letter, "add", "DRAFT", 400, "UAAPI9010"),
            (letter, "remove", "INBOX", 400, "UAAPI9014"),
            (sent, "add", "TRASH", 200, "TRASH"),
            (sent, "remove", "TRASH", 200, "SENT"),
            (sent, "add", "SENT", 400, "UAAPI0091"),
        ]
        for mid, op, label, status, outcome in steps:
            with self.subTest("%s %s %s" % (mid[:8], op, label)):
                if op == "delete folder":
                    self.sim.admin("DELETE", "folders", {"address": LAW_OFFICE, "label": label})
                    continue
                direction = "SENT" if mid == sent else "INBOX"
                answer = self.patch(mid, op, label, expect=status)
                if status != 200:
                    self.assertEqual(answer[0]["error"], outcome)
                    self.assertEqual(answer[0]["messageId"], mid)
                    continue
                self.assertEqual(answer[0]["labels"], [{"label": direction, "messageLocation": outcome}])
                self.assertEqual(set(answer[0]), {"messageId", "opened", "status", "messageType", "labels"})
                listed = [m["messageMetadata"]["messageId"] for m in self.listing(label=outcome)["messages"]]
                self.assertIn(mid, listed)
        self.assertCountsMatchListing()

    def test_several_messages_move_together_or_not_at_all(self):
        a, b, c = (self.add_message(received=True)["messageId"] for _ in range(3))
        self.patch(c, "add", "FAKTURY")
        refusal = self.patch("%s,%s" % (a, c), "add", "FAKTURY", expect=400)
        self.assertEqual((refusal[0]["error"], refusal[0]["messageId"]), ("UAAPI0091", c))
        self.assertNotIn(a, [m["messageMetadata"]["messageId"] for m in self.listing(label="FAKTURY")["messages"]])
        moved = self.patch("%s,%s" % (a, b), "add", "FAKTURY")
        self.assertEqual([m["messageId"] for m in moved], [a, b])
        self.assertEqual({m["labels"][0]["messageLocation"] for m in moved}, {"FAKTURY"})
        self.assertCountsMatchListing()

    def test_a_notice_moves_and_keeps_its_reduced_form(self):
        mid = self.fresh_notice()["messageMetadata"]["messageId"]
        answer = self.patch(mid, "add", "TRASH")[0]
        self.assertEqual((answer["messageType"], "labels" in answer, "status" in answer), ("Stub", False, False))
        self.assertIn(mid, [m["messageMetadata"]["messageId"] for m in self.listing(label="TRASH")["messages"]])
        self.assertCountsMatchListing()

    # --- answer forms -----------------------------------------------------------------

    def check_base64_wrap(self, on):
        data = bytes(range(256)) * 3
        added = self.add_message(received=True, attachments=[
            {"filename": "dane.bin", "contentType": "application/octet-stream",
             "content_b64": base64.b64encode(data).decode()}])
        one = self.get("messages/%s/attachments/%s" % (added["messageId"], added["attachments"][0]["attachmentId"]))
        text = one["file"]["file"]
        lines = text.split("\r\n")
        if on:
            self.assertEqual({len(line) for line in lines[:-1]}, {76})
            self.assertLessEqual(len(lines[-1]), 76)
            self.assertNotIn("\n", text.replace("\r\n", ""))
        else:
            self.assertEqual(len(lines), 1)
        self.assertEqual(base64.b64decode(text.replace("\r\n", ""), validate=True), data)

    def check_timestamp_form(self, form):
        on = form == "offset"
        stamps = [m["messageMetadata"][k] for m in self.everything() for k in ("timestamp", "receiptDate")
                  if k in m["messageMetadata"]]
        if on:
            for s in stamps:
                self.assertRegex(s, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+0[12]:00$")
        else:
            for s in stamps:
                self.assertRegex(s, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?Z$")
        return sorted(parse_iso(s) for s in stamps)

    def check_null_members(self, on):
        for m in self.everything():
            meta, control = m["messageMetadata"], m["messageControlData"]
            members = set(control)
            if on:
                self.assertEqual(members, {"opened", "status", "messageType", "daysToReceive", "labels"})
                self.assertIn("receiptDate", meta)
                self.assertEqual(set(meta["from"]["contributor"]),
                                 {"companyName", "companyNameContinued", "firstName", "lastName"})
                if control["messageType"] == "Stub":
                    self.assertEqual((control["status"], control["labels"]), (None, None))
            else:
                self.assertNotIn(None, list(control.values()) + list(meta.values()))
                self.assertNotIn(None, meta["from"]["contributor"].values())

    def check_inline_limit(self, limit):
        for size in (15000000, 15000001, 15 * 1024 * 1024):
            added = self.add_message(received=True, attachments=[
                {"filename": "skan.pdf", "contentType": "application/pdf", "size": size}])
            status, _, _, _ = self.sim.api("GET", LAW_OFFICE, "messages/%s/attachments/%s" % (
                added["messageId"], added["attachments"][0]["attachmentId"]), self.tokens[LAW_OFFICE])
            self.assertEqual(status, 200 if size <= limit else 400, size)

    def test_answer_forms(self):
        cases = [
            # setting, its switched value, check taking the switched value or the default
            ("base64_wrap", True, self.check_base64_wrap),
            ("timestamp_form", "offset", self.check_timestamp_form),
            ("null_members", True, self.check_null_members),
            ("inline_limit", 15000000, self.check_inline_limit),
        ]
        for setting, value, check in cases:
            with self.subTest(setting):
                self.sim.admin("POST", "reset")
                self.sim.admin("POST", "config", DEFAULTS)
                default = check(DEFAULTS[setting])
                self.sim.admin("POST", "config", {setting: value})
                switched = check(value)
                if setting == "timestamp_form":
                    self.assertEqual([round(t) for t in switched], [round(t) for t in default],
                                     "the same instants in either form")

    def test_bad_settings_are_refused(self):
        for bad in ({"busy_form": "list"}, {"drafts_label": "ROBOCZE"}, {"timestamp_form": "local"},
                    {"null_members": 1}, {"base64_wrap": "yes"}, {"inline_limit": -1}, {"inline_limit": 1.5}):
            with self.subTest(bad):
                self.sim.admin("POST", "config", bad, expect=400)


if __name__ == "__main__":
    unittest.main()
