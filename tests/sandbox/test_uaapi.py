"""UAAPI v3 against a token obtained the way the client obtains it."""

import base64
import hashlib
import json
import unittest

from simharness import Simulator

from edsim.seed import LARGE_ATTACHMENT_SIZE, LAW_OFFICE, MUNICIPALITY, PERSON
from edsim.service import DEFAULTS

SYSNAME = "Skrytex"
LIMIT_15MB = 15 * 1024 * 1024


class UaapiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--demo")
        for address in (LAW_OFFICE, MUNICIPALITY, PERSON):
            cls.sim.register(address, SYSNAME)
        cls.token = cls.sim.token(LAW_OFFICE, SYSNAME)

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", DEFAULTS)

    def get(self, resource, query="", expect=200):
        return self.sim.api_json("GET", LAW_OFFICE, resource, self.token, query=query, expect=expect)

    def folder(self, label):
        return next(f for f in self.get("numberMessages") if f["label"] == label)

    def inbox(self, **params):
        query = "&".join("%s=%s" % kv for kv in dict({"format": "metadata", "label": "INBOX"}, **params).items())
        return self.get("messages", query)

    def first_unopened(self, with_attachments=False):
        for m in self.inbox(limit=100)["messages"]:
            full_needed = with_attachments
            if not m["messageControlData"]["opened"]:
                if not full_needed:
                    return m["messageMetadata"]["messageId"]
                state = self.sim.admin("GET", "messages?address=" + LAW_OFFICE.replace(":", "%3A"))
                entry = next(e for e in state if e["messageId"] == m["messageMetadata"]["messageId"])
                if entry["attachments"] and all(a["size"] <= LIMIT_15MB for a in entry["attachments"]):
                    return entry["messageId"]
        self.fail("no unopened message")

    # --- bearer -------------------------------------------------------------

    def test_bearer_checks(self):
        other = self.sim.token(MUNICIPALITY, SYSNAME)
        cases = [
            ("no token", None, LAW_OFFICE, 401),
            ("unknown token", "not-a-token", LAW_OFFICE, 401),
            ("another mailbox's token", other, LAW_OFFICE, 401),
            ("own token", self.token, LAW_OFFICE, 200),
            ("colon sent as %3A", self.token, LAW_OFFICE.replace(":", "%3A"), 200),
            ("empty bearer", "", LAW_OFFICE, 401),
        ]
        for name, token, address, status in cases:
            with self.subTest(name):
                got, reason, headers, body = self.sim.api("GET", address, "numberMessages", token)
                self.assertEqual(got, status, body)
                if status == 401:
                    self.assertEqual(reason, "Unauthorized")
                    self.assertIn("error", json.loads(body))

    def test_token_expires_on_the_service_clock(self):
        token = self.sim.token(LAW_OFFICE, SYSNAME)
        self.sim.admin("POST", "config", {"clock_offset": 301})
        status, _, _, body = self.sim.api("GET", LAW_OFFICE, "numberMessages", token)
        self.assertEqual(status, 401)
        self.assertIn("expired", json.loads(body)["error_description"])

    # --- folders ------------------------------------------------------------

    def test_folders(self):
        folders = self.get("numberMessages")
        self.assertEqual([f["label"] for f in folders][:5], ["INBOX", "SENT", "DRAFTS", "OUTBOX", "TRASH"])
        self.assertEqual([f["name"] for f in folders][:5], ["INBOX", "SENT", "DRAFT", "OUTBOX", "TRASH"])
        self.assertEqual({f["type"] for f in folders[:5]}, {"predefined"})
        defined = [f for f in folders if f["type"] == "defined"]
        self.assertEqual([f["label"] for f in defined], ["SPRAWY_SADOWE", "FAKTURY"])
        self.assertEqual(defined[0]["name"], "Sprawy sądowe")
        inbox = self.inbox(limit=2000)["messages"]
        self.assertEqual(self.folder("INBOX")["total"], len(inbox))
        self.assertEqual(self.folder("INBOX")["numberOfUnreadMessages"],
                         sum(not m["messageControlData"]["opened"] for m in inbox))
        self.sim.admin("POST", "config", {"folder_names": "polish"})
        names = {f["label"]: f["name"] for f in self.get("numberMessages")}
        self.assertEqual((names["INBOX"], names["TRASH"], names["DRAFTS"]), ("Odebrane", "Kosz", "Robocze"))

    # --- lists --------------------------------------------------------------

    def test_paging(self):
        total = self.folder("INBOX")["total"]
        self.assertGreater(total, 20)
        cases = [
            ({}, 0, 20),
            ({"offset": 20}, 20, total - 20),
            ({"limit": 5, "offset": 3}, 3, 5),
            ({"limit": 2000}, 0, total),
            ({"offset": total}, total, 0),
        ]
        everything = [m["messageMetadata"]["messageId"] for m in self.inbox(limit=2000)["messages"]]
        for params, offset, size in cases:
            with self.subTest(params):
                answer = self.inbox(**params)
                self.assertEqual((answer["total"], answer["resultSize"]), (total, size))
                self.assertEqual([m["messageMetadata"]["messageId"] for m in answer["messages"]],
                                 everything[offset:offset + size])
        self.sim.admin("POST", "config", {"page_size": 7})
        self.assertEqual(self.inbox()["resultSize"], 7)
        for bad in ("limit=2001", "limit=0", "offset=-1", "limit=x", "format=full"):
            with self.subTest(bad):
                answer = self.get("messages", "label=INBOX&" + bad, expect=400)
                self.assertEqual(answer[0]["error"], "UAAPI9001")
                self.assertTrue(answer[0]["error_description"])

    def test_list_is_newest_first_and_well_formed(self):
        from edsim.clock import parse_iso
        messages = self.inbox(limit=2000)["messages"]
        stamps = [parse_iso(m["messageMetadata"]["timestamp"]) for m in messages]
        self.assertEqual(stamps, sorted(stamps, reverse=True))
        texts = [m["messageMetadata"]["timestamp"] for m in messages]
        self.assertTrue(any(len(t) == 24 for t in texts), "2024-07-01T10:00:00.000Z form")
        self.assertTrue(any(len(t) == 20 for t in texts), "seed data keeps some timestamps without fractions")
        for m in messages:
            meta, control = m["messageMetadata"], m["messageControlData"]
            if control["messageType"] != "Stub":
                self.assertEqual(control["labels"], [{"label": "INBOX", "messageLocation": "INBOX"}])
            if control["opened"]:
                self.assertIn("receiptDate", meta)
            self.assertIn("eDeliveryAddress", meta["from"])
            self.assertTrue({"companyName"} <= meta["from"]["contributor"].keys()
                            or {"firstName", "lastName"} <= meta["from"]["contributor"].keys())
        minimal = self.get("messages", "label=INBOX&limit=1")["messages"][0]
        self.assertNotIn("messageControlData", minimal)

    def test_listing_never_opens(self):
        before = self.folder("INBOX")["numberOfUnreadMessages"]
        self.inbox(limit=2000)
        mid = self.first_unopened()
        self.get("messages/" + mid, "format=metadata")
        self.assertEqual(self.folder("INBOX")["numberOfUnreadMessages"], before)

    # --- receiving ------------------------------------------------------------

    def test_full_fetch_receives_once(self):
        mid = self.first_unopened()
        unread = self.folder("INBOX")["numberOfUnreadMessages"]
        first = self.get("messages/" + mid, "format=full")
        self.assertIsInstance(first, list)
        self.assertEqual(len(first), 1)
        msg = first[0]
        self.assertTrue(msg["messageControlData"]["opened"])
        self.assertEqual(msg["messageControlData"]["status"], "Doręczona")
        self.assertIn("textBody", msg)
        receipt = msg["messageMetadata"]["receiptDate"]
        again = self.get("messages/" + mid, "format=full")[0]
        self.assertEqual(again["messageMetadata"]["receiptDate"], receipt)
        self.assertEqual(self.folder("INBOX")["numberOfUnreadMessages"], unread - 1)

    def test_unknown_message(self):
        for resource in ("messages/NO-SUCH-ID", "messages/NO-SUCH-ID/attachments/X"):
            with self.subTest(resource):
                answer = self.get(resource, "format=full", expect=404)
                self.assertIsInstance(answer, list)
                self.assertIn("error", answer[0])

    # --- attachments ----------------------------------------------------------

    def test_attachment_base64_and_download_agree(self):
        mid = self.first_unopened(with_attachments=True)
        status, _, _, body = self.sim.api("GET", LAW_OFFICE, "messages/%s/attachments/x" % mid, self.token)
        self.assertEqual(status, 404)
        msg = self.get("messages/" + mid, "format=full")[0]
        for att in msg["attachments"]:
            meta = att["file"]["fileMetadata"]
            with self.subTest(meta["filename"]):
                one = self.get("messages/%s/attachments/%s" % (mid, att["attachmentId"]))
                inline = base64.b64decode(one["file"]["file"], validate=True)
                status, _, headers, raw = self.sim.api("POST", LAW_OFFICE, "attachments/download", self.token,
                                                       {"messageId": mid, "attachmentId": att["attachmentId"]})
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], "application/octet-stream")
                self.assertEqual(inline, raw)
                self.assertEqual(len(raw), meta["size"])
                self.assertEqual(base64.b64encode(hashlib.sha256(raw).digest()).decode(), meta["hash"])

    def test_attachments_of_unreceived_messages_are_refused(self):
        mid = self.first_unopened(with_attachments=True)
        entry = next(e for e in self.sim.admin("GET", "messages?address=" + LAW_OFFICE) if e["messageId"] == mid)
        answer = self.get("messages/%s/attachments/%s" % (mid, entry["attachments"][0]["attachmentId"]), expect=400)
        self.assertNotIn(answer[0]["error"], ("UAAPI0091", "UAAPI0174"))

    def test_large_attachment_only_by_download(self):
        cases = [(LIMIT_15MB, 200), (LIMIT_15MB + 1, 400)]
        for size, status in cases:
            with self.subTest(size=size):
                added = self.sim.admin("POST", "messages", {
                    "address": LAW_OFFICE, "subject": "Skan", "received": True,
                    "attachments": [{"filename": "skan.pdf", "contentType": "application/pdf", "size": size}]})
                mid, aid = added["messageId"], added["attachments"][0]["attachmentId"]
                got, _, _, body = self.sim.api("GET", LAW_OFFICE, "messages/%s/attachments/%s" % (mid, aid),
                                               self.token)
                self.assertEqual(got, status)
                if status == 400:
                    self.assertEqual(json.loads(body)[0]["error"], "UAAPI0174")
                else:
                    self.assertEqual(len(base64.b64decode(json.loads(body)["file"]["file"])), size)

        conn = self.sim.connection()
        try:
            status, _, headers, raw = self.sim.api("POST", LAW_OFFICE, "attachments/download", self.token,
                                                   {"messageId": mid, "attachmentId": aid}, conn=conn)
            self.assertEqual((status, len(raw), int(headers["Content-Length"])), (200, size, size))
            again = self.sim.api("POST", LAW_OFFICE, "attachments/download", self.token,
                                 {"messageId": mid, "attachmentId": aid}, conn=conn)[3]
            self.assertEqual(hashlib.sha256(raw).digest(), hashlib.sha256(again).digest(), "content is deterministic")
        finally:
            conn.close()

    def test_seed_has_an_attachment_over_the_limit(self):
        big = [(e["messageId"], a) for e in self.sim.admin("GET", "messages?address=" + LAW_OFFICE)
               for a in e["attachments"] if a["size"] > LIMIT_15MB]
        self.assertEqual(len(big), 1)
        self.assertEqual(big[0][1]["size"], LARGE_ATTACHMENT_SIZE)

    # --- moves ----------------------------------------------------------------

    def patch(self, mid, label, op="add", expect=200):
        return self.sim.api_json("PATCH", LAW_OFFICE, "messages/%s/message_control_data" % mid, self.token,
                                 [{"op": op, "path": "labels", "value": [label]}], expect=expect)

    def test_moves(self):
        mid = self.get("messages", "label=INBOX&opened=true&limit=1")["messages"][0]["messageMetadata"]["messageId"]
        steps = [
            ("to a user folder", "SPRAWY_SADOWE", 200, None),
            ("into the same folder", "SPRAWY_SADOWE", 400, "UAAPI0091"),
            ("to the trash", "TRASH", 200, None),
            ("trash again", "TRASH", 400, "UAAPI0091"),
            ("back to the inbox", "INBOX", 200, None),
            ("into the inbox again", "INBOX", 400, "UAAPI0091"),
            ("unknown label", "NIE_MA_TAKIEGO", 400, "other"),
            ("into sent items", "SENT", 400, "other"),
        ]
        where = "INBOX"
        for name, label, status, error in steps:
            with self.subTest(name):
                answer = self.patch(mid, label, expect=status)
                if status == 200:
                    where = label
                    self.assertEqual(answer[0]["messageId"], mid)
                    self.assertEqual(answer[0]["labels"], [{"label": "INBOX", "messageLocation": label}])
                elif error == "UAAPI0091":
                    self.assertEqual(answer[0]["error"], "UAAPI0091")
                    self.assertTrue(answer[0]["error_description"])
                else:
                    self.assertNotEqual(answer[0]["error"], "UAAPI0091")
                listed = [m["messageMetadata"]["messageId"]
                          for m in self.get("messages", "format=metadata&limit=2000&label=" + where)["messages"]]
                self.assertIn(mid, listed)
        totals = {f["label"]: f["total"] for f in self.get("numberMessages")}
        self.assertEqual(sum(totals.values()), len(self.sim.admin("GET", "messages?address=" + LAW_OFFICE)))

    def test_malformed_patch_bodies(self):
        mid = self.first_unopened()
        for body in ([], {"op": "add"}, [{"op": "move", "path": "labels", "value": ["TRASH"]}],
                     [{"op": "add", "path": "labels", "value": "TRASH"}]):
            with self.subTest(body=body):
                answer = self.sim.api_json("PATCH", LAW_OFFICE, "messages/%s/message_control_data" % mid,
                                           self.token, body, expect=400)
                self.assertNotEqual(answer[0]["error"], "UAAPI0091")

    # --- connection and log -----------------------------------------------------

    def test_keep_alive_and_request_log(self):
        self.sim.admin("DELETE", "requests")
        conn = self.sim.connection()
        try:
            for _ in range(3):
                status, _, _, _ = self.sim.api("GET", LAW_OFFICE, "messages", self.token,
                                               query="format=metadata&label=INBOX", conn=conn)
                self.assertEqual(status, 200)
        finally:
            conn.close()
        log = self.sim.admin("GET", "requests")
        self.assertEqual(len(log), 3)
        self.assertEqual(len({e["connection"] for e in log}), 1)
        for e in log:
            self.assertEqual((e["method"], e["path"], e["query"], e["status"]),
                             ("GET", "/api/v3/%s/messages" % LAW_OFFICE, "format=metadata&label=INBOX", 200))
            self.assertEqual(e["headers"]["Authorization"], "Bearer " + self.token)
        with_admin = self.sim.admin("GET", "requests?include_admin=1")
        self.assertTrue(any(e["admin"] and e["path"] == "/admin/requests" for e in with_admin))
        with open(self.sim.state_dir + "/requests.log", encoding="utf-8") as f:
            self.assertTrue(any(json.loads(line)["seq"] == log[-1]["seq"] for line in f))

    def test_bulk_generation(self):
        before = self.sim.admin("GET", "state")["mailboxes"]
        inbox = next(f["total"] for b in before if b["address"] == PERSON
                     for f in b["folders"] if f["label"] == "INBOX")
        answer = self.sim.admin("POST", "generate", {"address": PERSON, "label": "INBOX", "count": 50000,
                                                      "attachment_size": 100 * 1024 * 1024})
        self.assertEqual(answer["created"], 50000)
        self.assertEqual(answer["large_attachment"]["size"], 100 * 1024 * 1024)
        token = self.sim.token(PERSON, SYSNAME)
        page = self.sim.api_json("GET", PERSON, "messages", token, query="format=metadata&label=INBOX&limit=2000")
        self.assertEqual((page["total"], page["resultSize"]), (50000 + inbox, 2000))
        last = self.sim.api_json("GET", PERSON, "messages", token,
                                 query="format=minimal&label=INBOX&limit=2000&offset=%d" % (50000 + inbox - 5))
        self.assertEqual((last["total"], last["resultSize"]), (50000 + inbox, 5))
        self.assertEqual(page["messages"][0]["messageMetadata"]["messageId"], answer["first_message_id"])
        full = self.sim.api_json("GET", PERSON, "messages/" + answer["first_message_id"], token, query="format=full")
        self.assertEqual(full[0]["attachments"][0]["file"]["fileMetadata"]["size"], 100 * 1024 * 1024)


if __name__ == "__main__":
    unittest.main()
