"""Drafts, their attachments (JSON and multipart upload) and sending a draft."""

import base64
import hashlib
import json
import os
import unittest

from simharness import DemoSimulatorTest, Simulator, file_entry, letter, multipart

from edsim.seed import LAW_OFFICE, PERSON
from edsim.service import DEFAULTS

SYSNAME = "Skrytex"
# what the official web client creates first: an almost empty draft
EMPTY_DRAFT = {"messageMetadata": {"subject": "", "to": [{"eDeliveryAddress": ""}], "shippingService": "electronic"},
               "textBody": ""}


class DraftsTest(DemoSimulatorTest):
    MAILBOXES = (LAW_OFFICE, PERSON)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.token = cls.tokens[LAW_OFFICE]
        cls.person_token = cls.tokens[PERSON]

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", dict(DEFAULTS, task_pending_polls=0))
        self.sim.admin("DELETE", "requests")

    # --- calls --------------------------------------------------------------------

    def call(self, method, resource, body=None, query="", expect=200):
        return self.sim.api_json(method, LAW_OFFICE, resource, self.token, body, query, expect)

    def create(self, body=None):
        return self.call("POST", "drafts", EMPTY_DRAFT if body is None else body)["messageId"]

    def drafts(self, query=""):
        return self.call("GET", "drafts", query="limit=100&" + query)

    def drafts_folder(self):
        return next(f for f in self.call("GET", "numberMessages") if f["label"] == "DRAFTS")

    def upload(self, draft_id, data, fields=None, expect=200):
        fields = {"filename": "skan.pdf", "contentType": "application/pdf"} if fields is None else fields
        body, ctype = multipart(fields, data)
        status, _, _, answer = self.sim.request("POST", "/api/v3/%s/%s/attachments/upload" % (LAW_OFFICE, draft_id),
                                                body, {"Authorization": "Bearer " + self.token, "Content-Type": ctype})
        self.assertEqual(status, expect, answer[:300])
        return json.loads(answer)

    def download(self, message_id, attachment_id, token=None, address=LAW_OFFICE):
        status, _, _, data = self.sim.api("POST", address, "attachments/download", token or self.token,
                                          {"messageId": message_id, "attachmentId": attachment_id})
        self.assertEqual(status, 200)
        return data

    def uploads_on_disk(self):
        folder = os.path.join(self.sim.state_dir, "uploads")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    # --- drafts ---------------------------------------------------------------------

    def test_draft_life(self):
        before = self.drafts()["total"]
        draft_id = self.create()
        one = self.call("GET", "drafts/" + draft_id)
        self.assertIsInstance(one, dict, "one object, not an array")
        self.assertEqual(one["messageMetadata"]["to"], [{"eDeliveryAddress": ""}])
        self.assertEqual((one["messageMetadata"]["subject"], one["textBody"], one["attachments"]), ("", "", []))
        self.assertEqual(one["messageControlData"]["labels"], [{"label": "DRAFTS", "messageLocation": "DRAFTS"}])
        for fmt, members in (("metadata", {"messageMetadata", "messageControlData"}), ("minimal", {"messageMetadata"})):
            self.assertEqual(set(self.call("GET", "drafts/" + draft_id, query="format=" + fmt)), members)
        self.assertEqual((self.drafts()["total"], self.drafts_folder()["total"]), (before + 1, before + 1))

        full = letter(LAW_OFFICE, [PERSON], subject="Wezwanie do zapłaty", text="Treść wezwania.", caseId="GC 7/24",
                      additionalData={"skrytex.ref": "W-1"})
        self.assertEqual(self.call("PUT", "drafts/" + draft_id, full), {"messageId": draft_id})
        meta = self.call("GET", "drafts/" + draft_id)["messageMetadata"]
        self.assertEqual((meta["subject"], meta["caseId"], meta["additionalData"], meta["to"]),
                         ("Wezwanie do zapłaty", "GC 7/24", {"skrytex.ref": "W-1"}, [{"eDeliveryAddress": PERSON}]))
        listed = [m["messageMetadata"] for m in self.drafts()["messages"]]
        self.assertIn("Wezwanie do zapłaty", [m.get("subject") for m in listed], "the list is in metadata form")

        self.assertEqual(self.call("DELETE", "drafts/" + draft_id), [{"messageId": draft_id}])
        self.call("GET", "drafts/" + draft_id, expect=404)
        self.assertEqual((self.drafts()["total"], self.drafts_folder()["total"]), (before, before))

    def test_draft_list_filters_and_order(self):
        for subject, files in (("Próba Beta", False), ("próba alfa", True), ("Próba Gamma", False)):
            body = letter(LAW_OFFICE, [PERSON], subject=subject,
                          attachments=[file_entry(b"x")] if files else [])
            self.create(body)
        cases = [
            ("subject=PR%C3%93BA&sortColumn=subject&sortDirection=asc", ["alfa", "Beta", "Gamma"]),
            ("subject=pr%C3%B3ba&sortColumn=subject", ["Gamma", "Beta", "alfa"]),
            ("subject=AM", ["Gamma"]),
            ("attachments=true", ["alfa"]),
            ("recipient=JANKO&sortColumn=subject&sortDirection=asc", ["alfa", "Beta", "Gamma"]),
            ("shippingService=hybrid", []),
        ]
        for query, subjects in cases:
            with self.subTest(query):
                page = self.drafts(query)
                self.assertEqual([m["messageMetadata"]["subject"].split()[-1] for m in page["messages"]], subjects)
                self.assertEqual(page["total"], len(subjects))
        self.assertEqual(self.call("GET", "drafts", query="sortColumn=size", expect=400)[0]["error"], "UAAPI9001")

    def test_delete_many_at_once_or_none(self):
        ids = [self.create() for _ in range(3)]
        self.call("DELETE", "drafts/%s,NO-SUCH-DRAFT" % ids[0], expect=404)
        self.assertEqual(self.call("DELETE", "drafts/" + ",".join(ids)), [{"messageId": i} for i in ids])
        self.assertEqual(self.call("DELETE", "drafts/" + ",".join(["X"] * 51), expect=400)[0]["error"], "UAAPI9001")

    def test_drafts_are_checked_like_letters(self):
        cases = [
            ({"textBody": "x" * 5001}, "UAAPI9026"),
            ({"messageMetadata": {"subject": "s" * 256}}, "UAAPI9027"),
            ({"messageMetadata": {"from": {"eDeliveryAddress": PERSON}}}, "UAAPI9025"),
            ({"attachments": [{"file": {"fileMetadata": {"filename": "a"}, "file": "YQ=="}}]}, "UAAPI9029"),
        ]
        for body, code in cases:
            with self.subTest(code):
                self.assertEqual(self.call("POST", "drafts", body, expect=400)[0]["error"], code)
        self.assertTrue(self.create({}), "an empty draft is a draft")

    # --- attachments --------------------------------------------------------------------

    def test_json_attachments(self):
        draft_id = self.create()
        data = bytes(range(256)) * 10
        entry = file_entry(data, "pełnomocnictwo.pdf", wrap=True)["file"]
        wrapper = self.call("POST", "drafts/%s/attachments" % draft_id, entry)
        self.assertEqual(set(wrapper), {"attachmentId", "fileMetadata"})
        self.assertEqual((wrapper["fileMetadata"]["filename"], wrapper["fileMetadata"]["size"]),
                         ("pełnomocnictwo.pdf", len(data)))
        one = self.call("GET", "drafts/%s/attachments/%s" % (draft_id, wrapper["attachmentId"]))
        self.assertEqual((one["attachmentId"], base64.b64decode(one["file"]["file"])), (wrapper["attachmentId"], data))
        second = self.call("POST", "drafts/%s/attachments" % draft_id, file_entry(b"drugi", "b.txt")["file"])
        self.assertEqual([a["order"] for a in self.call("GET", "drafts/" + draft_id)["attachments"]], [1, 2])

        self.assertEqual(self.call("DELETE", "drafts/%s/attachments/%s" % (draft_id, wrapper["attachmentId"])),
                         wrapper["fileMetadata"])
        self.call("GET", "drafts/%s/attachments/%s" % (draft_id, wrapper["attachmentId"]), expect=404)
        self.call("POST", "drafts/%s/attachments" % draft_id, entry)
        removed = self.call("DELETE", "drafts/%s/attachments" % draft_id)
        self.assertEqual([m["filename"] for m in removed], ["b.txt", "pełnomocnictwo.pdf"])
        self.assertEqual(second["fileMetadata"], removed[0])
        self.assertEqual(self.call("GET", "drafts/" + draft_id)["attachments"], [])

        self.sim.admin("POST", "config", {"inline_limit": 100})
        cases = [(file_entry(bytes(101))["file"], "UAAPI0174"), ({"fileMetadata": {}, "file": "YQ=="}, "UAAPI9029"),
                 ({"fileMetadata": {"fileId": "F"}, "file": "YQ"}, "UAAPI9030")]
        for body, code in cases:
            with self.subTest(code):
                self.assertEqual(self.call("POST", "drafts/%s/attachments" % draft_id, body, expect=400)[0]["error"],
                                 code)

    def test_upload(self):
        draft_id = self.create()
        data = b"%PDF-1.4\n" + os.urandom(5000)
        wrapper = self.upload(draft_id, data, {"filename": "skan_akt_Łódź.pdf", "contentType": "application/pdf",
                                               "size": str(len(data)), "alg": "SHA-3", "description": "skan"})
        meta = wrapper["fileMetadata"]
        self.assertEqual((meta["filename"], meta["contentType"], meta["size"], meta["description"]),
                         ("skan_akt_Łódź.pdf", "application/pdf", len(data), "skan"))
        self.assertTrue(meta["fileId"])
        one = self.call("GET", "drafts/%s/attachments/%s" % (draft_id, wrapper["attachmentId"]))
        self.assertEqual(base64.b64decode(one["file"]["file"]), data)
        self.assertEqual(self.download(draft_id, wrapper["attachmentId"]), data)
        self.assertEqual(len(self.uploads_on_disk()), 1)

    def test_malformed_uploads(self):
        draft_id = self.create()
        good = {"filename": "a.pdf", "contentType": "application/pdf"}
        cases = [
            ("no filename", {"contentType": "application/pdf"}, b"x", {}, "UAAPI9031"),
            ("no contentType", {"filename": "a.pdf"}, b"x", {}, "UAAPI9031"),
            ("no file", good, None, {}, "UAAPI9031"),
            ("size differs", dict(good, size="2"), b"x", {}, "UAAPI9031"),
            ("over upload_limit", good, b"12345", {"upload_limit": 4}, "UAAPI0174"),
            ("at upload_limit", good, b"1234", {"upload_limit": 4}, None),
        ]
        for name, fields, data, settings, code in cases:
            with self.subTest(name):
                self.sim.admin("POST", "config", dict(DEFAULTS, **settings))
                answer = self.upload(draft_id, data, fields, expect=400 if code else 200)
                if code:
                    self.assertEqual(answer[0]["error"], code)
        status, _, _, answer = self.sim.request("POST", "/api/v3/%s/%s/attachments/upload" % (LAW_OFFICE, draft_id),
                                                json.dumps(good).encode(), {"Authorization": "Bearer " + self.token,
                                                                            "Content-Type": "application/json"})
        self.assertEqual((status, json.loads(answer)[0]["error"]), (400, "UAAPI9031"))
        self.assertEqual(len(self.call("GET", "drafts/" + draft_id)["attachments"]), 1)
        self.assertEqual(len(self.uploads_on_disk()), 1, "refused uploads leave no file behind")

    def test_large_upload_is_held_once(self):
        draft_id = self.create()
        data = os.urandom(1024 * 1024) * 101
        status_file = "/proc/%d/status" % self.sim.proc.pid

        def memory(key):
            with open(status_file) as f:
                return int(next(line for line in f if line.startswith(key)).split()[1]) * 1024

        before = memory("VmRSS:")
        wrapper = self.upload(draft_id, data, {"filename": "akta.bin", "contentType": "application/octet-stream",
                                               "size": str(len(data))})
        self.assertLess(memory("VmHWM:") - before, 2 * len(data), "more than two copies of the body were held")
        self.assertEqual(wrapper["fileMetadata"]["size"], len(data))
        self.assertEqual(hashlib.sha256(self.download(draft_id, wrapper["attachmentId"])).digest(),
                         hashlib.sha256(data).digest())

    def test_chunked_and_oversized_bodies(self):
        """A chunked upload is read; a body over the server's limit is read to its end and refused, and the
        connection goes on."""
        draft_id = self.create()
        body, ctype = multipart({"filename": "a.bin", "contentType": "application/octet-stream"}, b"abc" * 50000)
        path = "/api/v3/%s/%s/attachments/upload" % (LAW_OFFICE, draft_id)
        headers = {"Authorization": "Bearer " + self.token, "Content-Type": ctype}
        self.sim.admin("POST", "config", {"upload_limit": 0})  # the server's limit falls to its 64 MiB floor
        conn = self.sim.connection()
        try:
            conn.request("POST", path, body=(body[i:i + 7000] for i in range(0, len(body), 7000)),
                         headers=dict(headers), encode_chunked=True)
            answer = conn.getresponse()
            self.assertEqual((answer.status, json.loads(answer.read())[0]["error"]), (400, "UAAPI0174"))
            conn.request("POST", path, body=bytes(65 * 1024 * 1024), headers=dict(headers))
            answer = conn.getresponse()
            self.assertEqual((answer.status, json.loads(answer.read())[0]["error"]), (400, "UAAPI0174"))
            self.sim.admin("POST", "config", {"upload_limit": DEFAULTS["upload_limit"]})
            conn.request("POST", path, body=iter([body]), headers=dict(headers), encode_chunked=True)
            answer = conn.getresponse()
            self.assertEqual((answer.status, json.loads(answer.read())["fileMetadata"]["size"]), (200, 150000))
        finally:
            conn.close()
        log = [e for e in self.sim.admin("GET", "requests") if e["path"] == path]
        self.assertEqual([(e["status"], e["body_length"]) for e in log],
                         [(400, len(body)), (400, 65 * 1024 * 1024), (200, len(body))])

    def test_put_keeps_files_named_by_id(self):
        draft_id = self.create()
        data = os.urandom(2000)
        uploaded = self.upload(draft_id, data)["attachmentId"]
        body = letter(LAW_OFFICE, [PERSON], attachments=[{"attachmentId": uploaded, "order": 2},
                                                         file_entry(b"nowy", "nowy.txt", order=1)])
        self.call("PUT", "drafts/" + draft_id, body)
        files = {a["file"]["fileMetadata"]["filename"]: a
                 for a in self.call("GET", "drafts/" + draft_id)["attachments"]}
        self.assertEqual((files["skan.pdf"]["order"], files["nowy.txt"]["order"]), (2, 1))
        self.assertEqual(self.download(draft_id, uploaded), data)

        body["attachments"] = [{"attachmentId": "NO-SUCH-FILE", "order": 1}]
        self.assertEqual(self.call("PUT", "drafts/" + draft_id, body, expect=400)[0]["error"], "UAAPI9004")
        del body["attachments"]
        cases = [("keep", 2), ("clear", 0)]  # a PUT without attachments
        for setting, count in cases:
            with self.subTest(put_without_attachments=setting):
                self.sim.admin("POST", "config", {"put_without_attachments": setting})
                self.call("PUT", "drafts/" + draft_id, body)
                self.assertEqual(len(self.call("GET", "drafts/" + draft_id)["attachments"]), count)

    # --- sending a draft --------------------------------------------------------------------

    def test_send_draft(self):
        data = os.urandom(3000)
        for setting, kept in (("delete", False), ("keep", True)):
            with self.subTest(draft_after_send=setting):
                self.sim.admin("POST", "config", {"draft_after_send": setting})
                draft_id = self.create()
                self.upload(draft_id, data)
                self.call("PUT", "drafts/" + draft_id, letter(
                    LAW_OFFICE, [PERSON], subject="Z wersji roboczej " + setting,
                    attachments=[{"attachmentId": a["attachmentId"], "order": 1}
                                 for a in self.call("GET", "drafts/" + draft_id)["attachments"]]))
                drafts_before = self.drafts_folder()["total"]
                answer = self.sim.api_json("POST", LAW_OFFICE, "drafts/send", self.token, {"messageId": draft_id},
                                           expect=202)
                self.assertEqual(set(answer), {"messageTaskId"})
                self.assertEqual(self.call("GET", "messages/tasks/%s/status" % answer["messageTaskId"]),
                                 {"messageTaskStatus": "FINISHED"})
                sent_id = self.call("GET", "messages/tasks/" + answer["messageTaskId"])[0]["messageId"]
                self.assertEqual((self.drafts_folder()["total"], self.drafts()["total"]),
                                 (drafts_before - (not kept),) * 2)
                self.call("GET", "drafts/" + draft_id, expect=200 if kept else 404)

                sent = self.call("GET", "messages/" + sent_id, query="format=full")[0]
                self.assertEqual(self.download(sent_id, sent["attachments"][0]["attachmentId"]), data)
                inbox = self.sim.api_json("GET", PERSON, "messages", self.person_token,
                                          query="format=metadata&label=INBOX&limit=2000")
                received_id = next(m["messageMetadata"]["messageId"] for m in inbox["messages"]
                                   if m["messageMetadata"]["subject"] == "Z wersji roboczej " + setting)
                received = self.sim.api_json("GET", PERSON, "messages/" + received_id, self.person_token)[0]
                self.assertEqual(self.download(received_id, received["attachments"][0]["attachmentId"],
                                               self.person_token, PERSON), data)

    def test_unsendable_drafts(self):
        cases = [
            ("no recipient", {"messageMetadata": {"shippingService": "electronic"}}, "UAAPI9022"),
            ("an empty address", EMPTY_DRAFT, "UAAPI9023"),
            ("no shipping service", {"messageMetadata": {"to": [{"eDeliveryAddress": PERSON}]}}, "UAAPI9021"),
        ]
        for name, body, code in cases:
            with self.subTest(name):
                draft_id = self.create(body)
                answer = self.call("POST", "drafts/send", {"messageId": draft_id}, expect=400)
                self.assertEqual((answer[0]["error"], answer[0]["messageId"]), (code, draft_id))
                self.call("GET", "drafts/" + draft_id)
        self.assertEqual(self.call("POST", "drafts/send", {"id": "x"}, expect=400)[0]["error"], "UAAPI9013")

    def test_unknown_ids(self):
        draft_id = self.create()
        body, ctype = multipart({"filename": "a", "contentType": "text/plain"}, b"a")
        cases = [
            ("GET", "drafts/NO-SUCH"), ("PUT", "drafts/NO-SUCH"), ("DELETE", "drafts/NO-SUCH"),
            ("POST", "drafts/NO-SUCH/attachments"), ("DELETE", "drafts/NO-SUCH/attachments"),
            ("GET", "drafts/%s/attachments/NO-SUCH" % draft_id), ("DELETE", "drafts/%s/attachments/NO-SUCH" % draft_id),
            ("POST", "drafts/send"), ("POST", "NO-SUCH/attachments/upload"),
        ]
        payload = {"PUT": EMPTY_DRAFT, "POST": {"messageId": "NO-SUCH", "fileMetadata": {"fileId": "F"}, "file": ""}}
        for status in (404, 400):
            self.sim.admin("POST", "config", {"unknown_id_status": status})
            for method, resource in cases:
                with self.subTest(resource, method=method, status=status):
                    if resource.endswith("/upload"):
                        got, _, _, data = self.sim.request("POST", "/api/v3/%s/%s" % (LAW_OFFICE, resource), body,
                                                           {"Authorization": "Bearer " + self.token,
                                                            "Content-Type": ctype})
                        answer = json.loads(data)
                        self.assertEqual(got, status)
                    else:
                        answer = self.call(method, resource, payload.get(method), expect=status)
                    self.assertEqual((answer[0]["error"], answer[0]["messageId"]), ("UAAPI9004", "NO-SUCH"))
        self.assertEqual(self.uploads_on_disk(), [])

    def test_request_log_and_faults(self):
        draft_id = self.create()
        self.sim.admin("POST", "faults", {"action": "status", "code": 500, "path": "/attachments/upload$",
                                          "body": "awaria"})
        body, ctype = multipart({"filename": "a.pdf", "contentType": "application/pdf"}, b"%PDF")
        path = "/api/v3/%s/%s/attachments/upload" % (LAW_OFFICE, draft_id)
        headers = {"Authorization": "Bearer " + self.token, "Content-Type": ctype}
        self.assertEqual(self.sim.request("POST", path, body, headers)[0], 500)
        self.assertEqual(self.call("GET", "drafts/" + draft_id)["attachments"], [])
        self.assertEqual(self.sim.request("POST", path, body, headers)[0], 200)
        self.call("PUT", "drafts/" + draft_id, letter(LAW_OFFICE, [PERSON]))
        self.call("POST", "drafts/send", {"messageId": draft_id}, expect=202)
        prefix = "/api/v3/%s/" % LAW_OFFICE
        posts = [(e["path"][len(prefix):], e["status"]) for e in self.sim.admin("GET", "requests")
                 if e["method"] == "POST"]
        upload = draft_id + "/attachments/upload"
        self.assertEqual(posts, [("drafts", 200), (upload, 500), (upload, 200), ("drafts/send", 202)])

if __name__ == "__main__":
    unittest.main()
