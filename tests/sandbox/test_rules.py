"""Rules that file arriving letters: creating, changing, ordering and deleting them, which letters they
move (admin-added, generated, sent from another mailbox here) and which they leave, and the rules of a
deleted folder."""

import json
import unittest

from simharness import DemoSimulatorTest, letter

from edsim import seed
from edsim.seed import LAW_OFFICE, PERSON
from edsim.service import DEFAULTS

DEMO_RULE = "Faktury do folderu Faktury"


def rule(name, directory_id, *conditions, enabled=True):
    """A CreateRule body; conditions as (type, text)."""
    return {"ruleName": name, "enableRule": enabled, "directoryId": directory_id,
            "conditions": [{"conditionType": kind, "conditionText": text} for kind, text in conditions]}


class RulesTest(DemoSimulatorTest):
    MAILBOXES = (LAW_OFFICE, PERSON)

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", dict(DEFAULTS, task_pending_polls=0))
        self.ids = {d["label"]: d["directoryId"] for d in self.call("GET", "directories")}

    # --- calls --------------------------------------------------------------------

    def call(self, method, resource, body=None, query="", expect=200, address=LAW_OFFICE):
        status, _, _, data = self.sim.api(method, address, resource, self.tokens[address], body, query)
        self.assertEqual(status, expect, data[:300])
        return json.loads(data) if data else None

    def create(self, body, expect=200):
        return self.call("POST", "rule", body, expect=expect)

    def rules(self, query="limit=100"):
        return self.call("GET", "rule_list", query=query)

    def names(self, answer=None):
        return [r["ruleName"] for r in (answer or self.rules())["rules"]]

    def rule_id(self, name):
        return next(r["ruleId"] for r in self.rules()["rules"] if r["ruleName"] == name)

    def arrive(self, expect=None, **fields):
        """A letter arriving through the admin call; returns the folder it landed in."""
        added = self.sim.admin("POST", "messages", dict({"address": LAW_OFFICE, "subject": "Pismo"}, **fields))
        meta = self.call("GET", "messages/" + added["messageId"], query="format=metadata")[0]
        labels = meta["messageControlData"].get("labels")
        where = added["label"] if labels is None else labels[0]["messageLocation"]  # a notice shows none
        self.assertEqual(where, added["label"])
        return where

    # --- the list -----------------------------------------------------------------

    def test_create_and_list(self):
        demo = self.rules()
        self.assertEqual(demo["total"], 1)
        self.assertEqual(demo["rules"][0], {
            "ruleId": demo["rules"][0]["ruleId"], "ruleName": DEMO_RULE, "enableRule": True,
            "directory": {"directoryId": self.ids["FAKTURY"], "name": "Faktury", "label": "FAKTURY",
                          "type": "defined"},
            "conditions": [{"conditionType": "subject", "conditionText": "faktura"}]})
        body = rule("Sąd – sprawy cywilne", self.ids["SPRAWY_SADOWE"], ("senderName", "Sąd Rejonowy"),
                    ("caseId", '"I C"'))
        self.assertIsNone(self.create(body), "no body, so no id either")
        listed = self.rules()["rules"][-1]
        self.assertEqual((listed["ruleName"], listed["directory"]["label"], listed["conditions"]),
                         ("Sąd – sprawy cywilne", "SPRAWY_SADOWE", body["conditions"]))
        self.assertNotEqual(listed["ruleId"], demo["rules"][0]["ruleId"])

    def test_refusals(self):
        faktury = self.ids["FAKTURY"]
        good = rule("Faktury od Żurawia", faktury, ("senderName", "Żuraw"))
        cases = [
            ("no name", {k: v for k, v in good.items() if k != "ruleName"}, 400),
            ("name of two characters", dict(good, ruleName=" ab "), 400),
            ("name of three", dict(good, ruleName="abc"), 200),
            ("name of 128", dict(good, ruleName="ż" * 128), 200),
            ("name of 129", dict(good, ruleName="ż" * 129), 400),
            ("enableRule missing", {k: v for k, v in good.items() if k != "enableRule"}, 400),
            ("enableRule as a text", dict(good, enableRule="true"), 400),
            ("no folder", {k: v for k, v in good.items() if k != "directoryId"}, 400),
            ("an unknown folder", dict(good, directoryId="999"), 400),
            ("a predefined folder", dict(good, directoryId="1"), 400),
            ("the folder as a number", dict(good, directoryId=int(faktury)), 200),
            ("the folder by label instead", dict({k: v for k, v in good.items() if k != "directoryId"},
                                                 directoryLabel="SPRAWY_SADOWE"), 200),
            ("an id and a label of different folders", dict(good, directoryLabel="SPRAWY_SADOWE"), 400),
            ("no conditions", dict(good, conditions=[]), 400),
            ("an unknown condition", dict(good, conditions=[{"conditionType": "body", "conditionText": "abc"}]), 400),
            ("a text of two characters", rule("Reguła", faktury, ("subject", "VA")), 400),
            ("a text of 129", rule("Reguła", faktury, ("subject", "a" * 129)), 400),
            ("a text of 128", rule("Reguła", faktury, ("subject", "a" * 128)), 200),
            ("a short part of an address", rule("Reguła", faktury, ("senderEda", "AE")), 200),
            ("an empty address", rule("Reguła", faktury, ("senderEda", " ")), 400),
            ("quotes around nothing", rule("Reguła", faktury, ("subject", '"  "')), 400),
            ("not an object", ["ruleName"], 400),
        ]
        for name, body, status in cases:
            with self.subTest(name):
                before = self.rules()["total"]
                answer = self.create(body, expect=status)
                self.assertEqual(self.rules()["total"], before + (status == 200))
                if status == 400:
                    self.assertEqual(answer[0]["error"], "UAAPI9050")
                    self.assertTrue(answer[0]["error_description"])

    def test_order_and_changes(self):
        for name in ("A", "B", "C"):
            self.create(rule("Reguła " + name, self.ids["SPRAWY_SADOWE"], ("subject", "słowo " + name)))
        c = self.rule_id("Reguła C")
        steps = [
            ({"moveOrder": -1}, [DEMO_RULE, "Reguła A", "Reguła C", "Reguła B"]),
            ({"moveOrder": -10}, ["Reguła C", DEMO_RULE, "Reguła A", "Reguła B"]),
            ({"moveOrder": 0, "ruleName": "Reguła Ć"}, ["Reguła Ć", DEMO_RULE, "Reguła A", "Reguła B"]),
            ({"moveOrder": 2}, [DEMO_RULE, "Reguła A", "Reguła Ć", "Reguła B"]),
            ({"moveOrder": 100}, [DEMO_RULE, "Reguła A", "Reguła B", "Reguła Ć"]),
            ({}, [DEMO_RULE, "Reguła A", "Reguła B", "Reguła Ć"]),
        ]
        for change, order in steps:
            with self.subTest(change):
                answer = self.call("PATCH", "rule/" + c, change)
                self.assertEqual((answer["total"], self.names(answer)), (4, order))
                self.assertEqual(self.names(), order)
        # all or nothing: a bad member leaves the good ones undone
        for bad in ({"ruleName": "Nowa nazwa", "moveOrder": "1"}, {"ruleName": "Nowa nazwa", "directoryId": "1"},
                    {"ruleName": "Nowa nazwa", "conditions": [{"conditionType": "subject"}]},
                    {"ruleName": "Nowa nazwa", "enableRule": 1}, {"ruleName": "ab"}):
            with self.subTest(bad=bad):
                self.assertEqual(self.call("PATCH", "rule/" + c, bad, expect=400)[0]["error"], "UAAPI9050")
                self.assertEqual(self.names()[-1], "Reguła Ć")
        changed = self.call("PATCH", "rule/" + c, {"enableRule": False, "directoryLabel": "FAKTURY",
                                                   "conditions": [{"conditionType": "caseId",
                                                                   "conditionText": "Km 4"}]})["rules"][-1]
        self.assertEqual((changed["enableRule"], changed["directory"]["label"], changed["conditions"]),
                         (False, "FAKTURY", [{"conditionType": "caseId", "conditionText": "Km 4"}]))
        self.call("PATCH", "rule/999", {"moveOrder": 1}, expect=404)

    def test_delete_and_pages(self):
        for i in range(25):
            self.create(rule("Reguła %02d" % i, self.ids["FAKTURY"], ("subject", "numer %02d" % i)))
        cases = [("", 20, 26), ("offset=20", 6, 26), ("offset=5&limit=3", 3, 26), ("offset=26", 0, 26)]
        for query, size, total in cases:
            with self.subTest(query):
                answer = self.rules(query)
                self.assertEqual((len(answer["rules"]), answer["total"]), (size, total))
        self.assertEqual(self.names(self.rules("offset=5&limit=3")), ["Reguła 04", "Reguła 05", "Reguła 06"])
        for bad in ("limit=0", "limit=101", "offset=-1", "limit=x"):
            with self.subTest(bad):
                self.assertEqual(self.call("GET", "rule_list", query=bad, expect=400)[0]["error"], "UAAPI9001")
        doomed = [self.rule_id("Reguła %02d" % i) for i in (3, 7)]
        self.call("DELETE", "rule/%s,%s,NIE-MA" % tuple(doomed), expect=404)
        self.assertEqual(self.rules()["total"], 26, "all or nothing")
        self.assertIsNone(self.call("DELETE", "rule/" + ",".join(doomed)))
        self.assertEqual(self.rules()["total"], 24)
        self.assertNotIn("Reguła 07", self.names())
        self.sim.admin("POST", "config", {"unknown_id_status": 400})
        self.call("DELETE", "rule/" + doomed[0], expect=400)

    # --- filing -------------------------------------------------------------------

    def test_filing_arriving_letters(self):
        sprawy, faktury = self.ids["SPRAWY_SADOWE"], self.ids["FAKTURY"]
        self.create(rule("Sąd", sprawy, ("senderEda", "SADRE")))
        self.create(rule("Żółkiewski", sprawy, ("senderName", "żółkiewski ŁUKASZ")))
        self.create(rule("Egzekucja", sprawy, ("caseId", '"Km 456"')))
        self.create(rule("Wyłączona", faktury, ("subject", "wezwanie"), enabled=False))
        self.create(rule("Zdanie", faktury, ("subject", '"umowa najmu"')))
        cases = [
            ("subject of the demo rule", {"subject": "Faktura VAT 12/2026", "sender": seed.FIRM_ZURAW}, "FAKTURY"),
            ("another word form", {"subject": "Faktury za marzec", "sender": seed.FIRM_ZURAW}, "INBOX"),
            ("part of the sender's address", {"sender": seed.COURT}, "SPRAWY_SADOWE"),
            ("the first rule that matches wins", {"subject": "FAKTURA", "sender": seed.COURT}, "FAKTURY"),
            ("name words in any order", {"sender": seed.ZOLKIEWSKI}, "SPRAWY_SADOWE"),
            ("a name without Polish letters is another name",
             {"sender": {"firstName": "Lukasz", "lastName": "Zolkiewski"}}, "INBOX"),
            ("a quoted phrase", {"caseId": "KM 456/24"}, "SPRAWY_SADOWE"),
            ("... as a whole", {"caseId": "Km 45/6"}, "INBOX"),
            ("no case reference", {"subject": "Km 456"}, "INBOX"),
            ("a disabled rule", {"subject": "Wezwanie do zapłaty"}, "INBOX"),
            ("a phrase in the subject", {"subject": "Projekt: Umowa najmu lokalu"}, "FAKTURY"),
            ("the phrase's words apart", {"subject": "Umowa o najmu"}, "INBOX"),
            ("not asked to file", {"subject": "Faktura", "rules": False}, "INBOX"),
            ("put into a folder by hand", {"subject": "Faktura", "label": "SPRAWY_SADOWE"}, "SPRAWY_SADOWE"),
            ("a letter of this mailbox", {"subject": "Faktura", "label": "SENT", "incoming": False}, "SENT"),
        ]
        for name, fields, folder in cases:
            with self.subTest(name):
                self.assertEqual(self.arrive(**fields), folder)

    def test_any_condition(self):
        self.create(rule("Wójcik o umowie", self.ids["SPRAWY_SADOWE"], ("senderName", "Wójcik"), ("subject", "umowa")))
        cases = [("all", "Pytanie", "INBOX"), ("all", "Umowa", "SPRAWY_SADOWE"),
                 ("any", "Pytanie", "SPRAWY_SADOWE"), ("any", "Umowa", "SPRAWY_SADOWE")]
        for mode, subject, folder in cases:
            with self.subTest(mode=mode, subject=subject):
                self.sim.admin("POST", "config", {"rule_conditions": mode})
                self.assertEqual(self.arrive(sender=seed.WOJCIK, subject=subject), folder)
        self.assertEqual(self.arrive(sender=seed.NFZ, subject="Pytanie"), "INBOX")

    def test_existing_letters_stay(self):
        before = {f["label"]: f["total"] for f in self.call("GET", "numberMessages")}
        self.create(rule("Wszystko od ZUS", self.ids["SPRAWY_SADOWE"], ("senderEda", "ZUSPL")))
        self.assertEqual({f["label"]: f["total"] for f in self.call("GET", "numberMessages")}, before)

    def send(self, sender, recipient, subject):
        """Sends a letter between two mailboxes here; returns the sender's copy's folder."""
        task = self.call("POST", "messages", letter(sender, [recipient], subject=subject), expect=202,
                         address=sender)["messageTaskId"]
        copy_id = self.call("GET", "messages/tasks/" + task, address=sender)[0]["messageId"]
        sent = self.call("GET", "messages/" + copy_id, query="format=metadata", address=sender)[0]
        return sent["messageControlData"]["labels"][0]["messageLocation"]

    def test_letters_between_mailboxes(self):
        self.create(rule("Od Jana", self.ids["SPRAWY_SADOWE"], ("senderName", "Jan Kowalski")))
        self.assertEqual(self.send(PERSON, LAW_OFFICE, "Faktura za naprawę"), "SENT")
        arrived = [m["label"] for m in self.sim.admin("GET", "messages?address=" + LAW_OFFICE)
                   if m["subject"] == "Faktura za naprawę"]
        self.assertEqual(arrived, ["FAKTURY"], "the demo rule comes first")
        self.assertEqual(self.send(LAW_OFFICE, PERSON, "Faktura korygująca"), "SENT", "rules leave sent letters")

    def test_generated_letters(self):
        self.create(rule("ZUS", self.ids["SPRAWY_SADOWE"], ("senderEda", seed.ZUS["eDeliveryAddress"])))
        before = {f["label"]: f["total"] for f in self.call("GET", "numberMessages")}
        answer = self.sim.admin("POST", "generate", {"address": LAW_OFFICE, "count": 700})
        self.assertEqual(answer["filed_by_rules"], 100)  # every seventh generated letter is from ZUS
        after = {f["label"]: f["total"] for f in self.call("GET", "numberMessages")}
        self.assertEqual((after["SPRAWY_SADOWE"] - before["SPRAWY_SADOWE"], after["INBOX"] - before["INBOX"]),
                         (100, 600))
        self.assertEqual(self.sim.admin("POST", "generate", {"address": LAW_OFFICE, "count": 70,
                                                             "rules": False})["filed_by_rules"], 0)

    # --- a deleted folder's rules ----------------------------------------------------

    def test_rules_of_a_deleted_folder(self):
        for mode in ("drop", "keep"):
            with self.subTest(mode):
                self.setUp()
                self.sim.admin("POST", "config", {"rules_of_deleted_folder": mode})
                temporary = self.call("POST", "directories", {"directoryName": "Tymczasowy"})[-1]["directoryId"]
                self.create(rule("Do tymczasowego", temporary, ("subject", "pilne")))
                self.create(rule("Pilne dalej", self.ids["SPRAWY_SADOWE"], ("subject", "pilne")))
                self.call("DELETE", "directories/" + temporary)
                listed = {r["ruleName"]: r for r in self.rules()["rules"]}
                if mode == "drop":
                    self.assertNotIn("Do tymczasowego", listed)
                else:
                    self.assertIsNone(listed["Do tymczasowego"]["directory"])
                self.assertEqual(self.arrive(subject="Pilne"), "SPRAWY_SADOWE", "the next rule files it")
                if mode == "keep":
                    rule_id = listed["Do tymczasowego"]["ruleId"]
                    self.call("PATCH", "rule/" + rule_id, {"directoryId": self.ids["FAKTURY"]})
                    self.assertEqual(self.arrive(subject="Pilne"), "FAKTURY")

    # --- routes -------------------------------------------------------------------

    def test_routes(self):
        cases = [
            ("GET", "rule", 405), ("GET", "rule/1", 405), ("POST", "rule_list", 405), ("GET", "directories/1", 405),
            ("PATCH", "directories", 405), ("GET", "numberMessages", 200), ("GET", "directories", 200),
            ("GET", "rule_list", 200), ("GET", "rules", 404),
        ]
        for method, resource, status in cases:
            with self.subTest(method=method, resource=resource):
                self.call(method, resource, expect=status)
        self.sim.admin("DELETE", "requests")
        self.call("PATCH", "rule/" + self.rule_id(DEMO_RULE), {"enableRule": False})
        log = self.sim.admin("GET", "requests")
        self.assertEqual([(e["method"], e["path"].rsplit("/", 1)[-1], e["status"]) for e in log],
                         [("GET", "rule_list", 200), ("PATCH", self.rule_id(DEMO_RULE), 200)])


if __name__ == "__main__":
    unittest.main()
