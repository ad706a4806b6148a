"""Sending letters: POST messages, the send task, the letters it makes and their status on the clock."""

import base64
import http.client
import json
import unittest

from simharness import DemoSimulatorTest, Simulator, file_entry, letter

from edsim import bae
from edsim.seed import LAW_OFFICE, MUNICIPALITY, PERSON, ZUS
from edsim.service import DEFAULTS

SYSNAME = "Skrytex"
UNKNOWN = "AE:PL-12345-67890-ABCDE-25"  # well formed, in no mailbox and not in the address database


class SendingTest(DemoSimulatorTest):
    MAILBOXES = (LAW_OFFICE, MUNICIPALITY, PERSON)

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", DEFAULTS)
        self.sim.admin("DELETE", "requests")

    # --- calls --------------------------------------------------------------------

    def call(self, method, resource, body=None, query="", expect=200, address=LAW_OFFICE):
        return self.sim.api_json(method, address, resource, self.tokens[address], body, query, expect)

    def send(self, body, expect=202, address=LAW_OFFICE):
        return self.call("POST", "messages", body, expect=expect, address=address)

    def finish(self, task_id, address=LAW_OFFICE):
        """Polls the task's status until FINISHED, then returns its result."""
        for _ in range(10):
            if self.call("GET", "messages/tasks/%s/status" % task_id, address=address)["messageTaskStatus"] == \
                    "FINISHED":
                return self.call("GET", "messages/tasks/" + task_id, address=address)
        self.fail("the task never finished")

    def send_and_finish(self, body, address=LAW_OFFICE):
        return self.finish(self.send(body, address=address)["messageTaskId"], address)

    def sent_copy(self, message_id, fmt="metadata", address=LAW_OFFICE):
        return self.call("GET", "messages/" + message_id, query="format=" + fmt, address=address)[0]

    def folder_total(self, label, address=LAW_OFFICE):
        return next(f["total"] for f in self.call("GET", "numberMessages", address=address) if f["label"] == label)

    def inbox(self, address):
        return self.call("GET", "messages", query="format=metadata&label=INBOX&limit=2000", address=address)["messages"]

    def evidence_types(self, message_id):
        return [e["type"] for e in self.call("GET", "messages/%s/evidences" % message_id)["evidences"]]

    # --- refusals -------------------------------------------------------------------

    def test_refusals_and_limits(self):
        def meta(**changes):
            body = letter(LAW_OFFICE, [PERSON])
            body["messageMetadata"].update(changes)
            return body

        def with_body(**changes):
            return dict(letter(LAW_OFFICE, [PERSON]), **changes)

        attachment = file_entry(b"%PDF-1.4 dane")
        no_file_id = json.loads(json.dumps(attachment))
        del no_file_id["file"]["fileMetadata"]["fileId"]
        not_base64 = json.loads(json.dumps(attachment))
        not_base64["file"]["file"] = "to nie jest Base64!"
        no_content = json.loads(json.dumps(attachment))
        del no_content["file"]["file"]
        cases = [
            # name, settings, body, expected error code or None for accepted
            ("no shipping service", {}, meta(shippingService=None), "UAAPI9021"),
            ("paper is no shipping service", {}, meta(shippingService="paper"), "UAAPI9021"),
            ("no recipients", {}, meta(to=[]), "UAAPI9022"),
            ("to left out", {}, meta(to=None), "UAAPI9022"),
            ("recipient without address", {}, meta(to=[{"contributor": {"companyName": "ZUS"}}]), "UAAPI9023"),
            ("recipient with an empty address", {}, meta(to=[{"eDeliveryAddress": ""}]), "UAAPI9023"),
            ("sent as another mailbox", {}, meta(**{"from": {"eDeliveryAddress": PERSON}}), "UAAPI9025"),
            ("from left out", {}, meta(**{"from": None}), "UAAPI9025"),
            ("16 recipients", {}, meta(to=[{"eDeliveryAddress": PERSON}] * 16), "UAAPI9024"),
            ("15 recipients", {}, meta(to=[{"eDeliveryAddress": PERSON}] * 15), None),
            ("3 recipients over a limit of 2", {"max_recipients": 2}, meta(to=[{"eDeliveryAddress": PERSON}] * 3),
             "UAAPI9024"),
            ("text of 5001 characters", {}, with_body(textBody="x" * 5001), "UAAPI9026"),
            ("text of 5000 characters", {}, with_body(textBody="ż" * 5000), None),
            ("subject of 256 characters", {}, meta(subject="s" * 256), "UAAPI9027"),
            ("subject of 255 characters", {}, meta(subject="ś" * 255), None),
            ("subject over a limit of 10", {"subject_limit": 10}, meta(subject="s" * 11), "UAAPI9027"),
            ("101 attachments", {}, with_body(attachments=[attachment] * 101), "UAAPI9028"),
            ("100 attachments", {}, with_body(attachments=[attachment] * 100), None),
            ("attachment without fileId", {}, with_body(attachments=[no_file_id]), "UAAPI9029"),
            ("attachment not Base64", {}, with_body(attachments=[not_base64]), "UAAPI9030"),
            ("attachment without content", {}, with_body(attachments=[no_content]), "UAAPI9030"),
            ("attachment over the inline limit", {"inline_limit": 12}, with_body(attachments=[attachment]),
             "UAAPI0174"),
            ("attachment at the inline limit", {"inline_limit": 13}, with_body(attachments=[attachment]), None),
            ("Base64 in CR LF lines", {}, with_body(attachments=[file_entry(bytes(300), wrap=True)]), None),
            ("additionalData of numbers", {}, meta(additionalData={"ref": 7}), "UAAPI9020"),
            ("to not a list", {}, meta(to={"eDeliveryAddress": PERSON}), "UAAPI9020"),
            ("body not an object", {}, [letter(LAW_OFFICE, [PERSON])], "UAAPI9020"),
        ]
        for name, settings, body, code in cases:
            with self.subTest(name):
                self.sim.admin("POST", "config", dict(DEFAULTS, **settings))
                if code is None:
                    self.assertIn("messageTaskId", self.send(body))
                    continue
                answer = self.send(body, expect=400)
                self.assertEqual(answer[0]["error"], code, answer)
                self.assertTrue(answer[0]["error_description"])
        log = self.sim.admin("GET", "requests")
        self.assertEqual(sum(e["method"] == "POST" and e["path"].endswith("/messages") for e in log), len(cases))

    def test_body_that_is_not_json(self):
        status, _, _, data = self.sim.api("POST", LAW_OFFICE, "messages", self.tokens[LAW_OFFICE], b"{to:")
        self.assertEqual((status, json.loads(data)[0]["error"]), (400, "UAAPI9020"))

    # --- the task ----------------------------------------------------------------------

    def test_task_stays_pending_for_the_set_number_of_polls(self):
        for polls in (0, 1, 3):
            with self.subTest(task_pending_polls=polls):
                self.sim.admin("POST", "config", {"task_pending_polls": polls})
                sent_before = self.folder_total("SENT")
                answer = self.send(letter(LAW_OFFICE, [PERSON, MUNICIPALITY]))
                self.assertEqual(set(answer), {"messageTaskId"}, "a send answers no messageId")
                task = answer["messageTaskId"]
                if polls:
                    self.assertEqual(self.call("GET", "messages/tasks/" + task), [], "no result while PENDING")
                    self.assertEqual(self.folder_total("SENT"), sent_before)
                states = [self.call("GET", "messages/tasks/%s/status" % task)["messageTaskStatus"]
                          for _ in range(polls + 2)]
                self.assertEqual(states, ["PENDING"] * polls + ["FINISHED"] * 2)
                result = self.call("GET", "messages/tasks/" + task)
                self.assertEqual([r["addressee"] for r in result],
                                 [{"eDeliveryAddress": PERSON}, {"eDeliveryAddress": MUNICIPALITY}])
                self.assertEqual(self.folder_total("SENT"), sent_before + 2)

    def test_each_recipient_is_accepted_or_refused(self):
        self.sim.admin("POST", "config", {"refused_recipients": [bae.PIEKARNIA_KLOS]})
        cases = [
            # recipient, error code or None when accepted, gets the letter in an INBOX here
            (PERSON, None, True),
            (MUNICIPALITY, None, True),
            (ZUS["eDeliveryAddress"], None, False),   # ACTIVE in the address database, no mailbox here
            (UNKNOWN, "UAAPI9101", False),
            (bae.GMINA_STARA_KUZNIA, "UAAPI9102", False),   # CLOSED_UNRECOVERABLE
            (bae.HURTOWNIA_ISKRA, "UAAPI9102", False),      # STRUCK_OFF
            (bae.STOWARZYSZENIE_LIPOWIEC, "UAAPI9102", False),  # CLOSED_RECOVERABLE
            (bae.PIEKARNIA_KLOS, "UAAPI9103", False),       # ACTIVE, but refused by setting
        ]
        inbox_before = {a: len(self.inbox(a)) for a in (PERSON, MUNICIPALITY)}
        result = self.send_and_finish(letter(LAW_OFFICE, [c[0] for c in cases], subject="Do wielu"))
        self.assertEqual(len(result), len(cases))
        sent_ids = []
        for (address, code, delivered), outcome in zip(cases, result):
            with self.subTest(address):
                self.assertEqual(outcome["addressee"], {"eDeliveryAddress": address}, "the order sent")
                if code:
                    self.assertEqual((outcome["error"], "messageId" in outcome), (code, False))
                    self.assertIn(address, outcome["error_description"])
                else:
                    self.assertEqual(set(outcome), {"messageId", "addressee"})
                    sent_ids.append(outcome["messageId"])
                    copy = self.sent_copy(outcome["messageId"])["messageMetadata"]
                    self.assertEqual([r["eDeliveryAddress"] for r in copy["to"]], [address])
                if address in inbox_before:
                    self.assertEqual(len(self.inbox(address)), inbox_before[address] + delivered)
        sent = self.call("GET", "messages", query="format=minimal&label=SENT&limit=2000")["messages"]
        self.assertTrue(set(sent_ids) <= {m["messageMetadata"]["messageId"] for m in sent})
        self.assertEqual(len(set(sent_ids)), 3)

    def test_unknown_task(self):
        for status in (404, 400):
            with self.subTest(unknown_id_status=status):
                self.sim.admin("POST", "config", {"unknown_id_status": status})
                for resource in ("messages/tasks/NO-SUCH-TASK", "messages/tasks/NO-SUCH-TASK/status"):
                    answer = self.call("GET", resource, expect=status)
                    self.assertEqual((answer[0]["error"], answer[0]["messageId"]), ("UAAPI9004", "NO-SUCH-TASK"))

    def test_task_of_another_mailbox_is_unknown(self):
        task = self.send(letter(LAW_OFFICE, [PERSON]))["messageTaskId"]
        self.call("GET", "messages/tasks/%s/status" % task, address=PERSON, expect=404)

    # --- the letters it makes -------------------------------------------------------------

    def test_recipient_reads_and_downloads_the_letter(self):
        pdf, data = b"%PDF-1.4\n" + bytes(range(256)) * 40, bytes(range(256)) * 7
        files = [file_entry(pdf, "umowa_źródłowa.pdf", 1, wrap=True, content_type="application/pdf"),
                 file_entry(data, "dane.bin", 2)]
        body = letter(LAW_OFFICE, [PERSON], subject="Umowa – wersja ostateczna",
                      text="Proszę o podpis.\r\nAnna Nowak", attachments=files)
        sent_id = self.send_and_finish(body)[0]["messageId"]
        thread = self.sent_copy(sent_id)["messageMetadata"]["threadId"]
        received = next(m for m in self.inbox(PERSON)
                        if m["messageMetadata"]["subject"] == "Umowa – wersja ostateczna")
        meta, control = received["messageMetadata"], received["messageControlData"]
        self.assertEqual((meta["from"]["eDeliveryAddress"], meta["threadId"]), (LAW_OFFICE, thread))
        self.assertEqual((control["messageType"], control["opened"]), ("Message", False), "a firm sends no notices")
        full = self.call("GET", "messages/" + meta["messageId"], query="format=full", address=PERSON)[0]
        self.assertEqual(full["textBody"], "Proszę o podpis.\r\nAnna Nowak")
        self.assertEqual([a["file"]["fileMetadata"]["filename"] for a in full["attachments"]],
                         ["umowa_źródłowa.pdf", "dane.bin"])
        for entry, content in zip(full["attachments"], (pdf, data)):
            one = self.call("GET", "messages/%s/attachments/%s" % (meta["messageId"], entry["attachmentId"]),
                            address=PERSON)
            self.assertEqual(base64.b64decode(one["file"]["file"]), content)
            status, _, _, raw = self.sim.api("POST", PERSON, "attachments/download", self.tokens[PERSON],
                                             {"messageId": meta["messageId"], "attachmentId": entry["attachmentId"]})
            self.assertEqual((status, raw), (200, content))

    def test_a_public_sender_delivers_a_notice(self):
        self.send_and_finish(letter(MUNICIPALITY, [PERSON], subject="Decyzja"), address=MUNICIPALITY)
        notice = next(m for m in self.inbox(PERSON) if m["messageMetadata"]["subject"] == "Decyzja")
        self.assertEqual(notice["messageControlData"]["messageType"], "Stub")
        self.assertEqual(notice["messageControlData"]["daysToReceive"], 14)

    def test_sent_copy_keeps_what_the_sender_wrote(self):
        cases = [
            # name, settings, metadata added to the letter, thread expected: "given", "new" or None
            ("a reply in a thread", {}, {"threadId": "WATEK-1", "refToMessageId": "ORYG-1", "caseId": "I C 1/24",
                                         "additionalData": {"skrytex.ref": "szkic-7"}}, "given"),
            ("a new letter gets a thread", {}, {}, "new"),
            ("no thread made when switched off", {"create_thread_id": False}, {}, None),
        ]
        for name, settings, written, thread in cases:
            with self.subTest(name):
                self.sim.admin("POST", "config", dict(DEFAULTS, **settings))
                body = letter(LAW_OFFICE, [PERSON, MUNICIPALITY], **written)
                task = self.send(body)["messageTaskId"]
                ids = [r["messageId"] for r in self.finish(task)]
                copies = [self.sent_copy(i, fmt) for i in ids for fmt in ("metadata", "full")]
                for copy in copies:
                    meta, control = copy["messageMetadata"], copy["messageControlData"]
                    self.assertEqual(control["labels"], [{"label": "SENT", "messageLocation": "SENT"}])
                    self.assertEqual((control["messageTaskId"], meta["shippingService"]), (task, "electronic"))
                    for key in ("refToMessageId", "caseId", "additionalData"):
                        self.assertEqual(meta.get(key), written.get(key), key)
                threads = {c["messageMetadata"].get("threadId") for c in copies}
                if thread == "given":
                    self.assertEqual(threads, {"WATEK-1"})
                elif thread == "new":
                    self.assertEqual(len(threads), 1, "one thread for all recipients")
                    self.assertTrue(threads.pop())
                else:
                    self.assertEqual(threads, {None})

    def test_status_and_evidences_follow_the_clock(self):
        script = [["Nadana", 0], ["Czeka na doręczenie", 10], ["Niedoręczona", 20]]
        cases = [
            # name, settings, steps: (seconds to advance, status, evidences, receipt date present)
            ("default script", {}, [
                (0, "W trakcie weryfikacji", ["A.1"], False),
                (5, "Przekazana do realizacji", ["A.1", "B.1"], False),
                (24, "Przekazana do realizacji", ["A.1", "B.1"], False),
                (1, "Doręczona", ["A.1", "B.1", "E1"], True)]),
            ("rejected recipient", {"rejected_recipients": [PERSON]}, [
                (0, "W trakcie weryfikacji", [], False),
                (5, "Odrzucona", ["A.2"], False)]),
            ("own script", {"sent_status_script": script}, [
                (0, "Nadana", ["A.1"], False),
                (10, "Czeka na doręczenie", ["A.1"], False),
                (10, "Niedoręczona", ["A.1", "E2"], False)]),
        ]
        for name, settings, steps in cases:
            with self.subTest(name):
                self.sim.admin("POST", "config", dict(DEFAULTS, **settings))
                sent_id = self.send_and_finish(letter(LAW_OFFICE, [PERSON], subject=name))[0]["messageId"]
                for advance, status, evidences, receipt in steps:
                    self.sim.admin("POST", "clock", {"advance": advance})
                    copy = self.sent_copy(sent_id)
                    meta, control = copy["messageMetadata"], copy["messageControlData"]
                    self.assertEqual(control["status"], status)
                    self.assertEqual(self.evidence_types(sent_id), evidences)
                    self.assertEqual("receiptDate" in meta, receipt)
                    self.assertEqual("statusDescription" in control, status == "Odrzucona")
                if settings.get("rejected_recipients"):
                    self.assertEqual(control["statusDescription"].split(";"),
                                     DEFAULTS["rejection_description"].split(";"))
                    self.assertNotIn(name, [m["messageMetadata"]["subject"] for m in self.inbox(PERSON)])

    def test_sending_evidence_dates_the_submission(self):
        sent_id = self.send_and_finish(letter(LAW_OFFICE, [PERSON]))[0]["messageId"]
        self.sim.admin("POST", "clock", {"advance": 60})
        meta = self.sent_copy(sent_id)["messageMetadata"]
        evidences = {e["type"]: e for e in self.call("GET", "messages/%s/evidences" % sent_id)["evidences"]}
        self.assertEqual(meta["submissionDate"], evidences["A.1"]["eventDate"])
        self.assertEqual(meta["eventDate"], evidences["A.1"]["eventDate"])
        self.assertEqual(meta["receiptDate"], evidences["E1"]["eventDate"])

    def test_hybrid_letter(self):
        postal = {"country": "PL", "postalCode": "31-147", "city": "Kraków", "street": "ul. Długa 12"}
        body = letter(LAW_OFFICE, [], shipping="hybrid", to=[{"address": postal}])
        self.assertEqual(self.send(body, expect=400)[0]["error"], "UAAPI9023", "the sender's postal address")
        body["messageMetadata"]["from"]["address"] = postal
        body["messageMetadata"]["to"] = [{"address": dict(postal, street="")}]
        self.assertEqual(self.send(body, expect=400)[0]["error"], "UAAPI9023")
        body["messageMetadata"]["to"] = [{"address": postal}]
        result = self.send_and_finish(body)
        self.assertEqual(result[0]["addressee"], {"address": postal})
        self.assertEqual(self.sent_copy(result[0]["messageId"])["messageMetadata"]["shippingService"], "hybrid")

    # --- answers, log and faults --------------------------------------------------------------

    def test_nearly_full_mailbox_warns(self):
        self.assertNotIn("warning", self.send(letter(LAW_OFFICE, [PERSON])))
        self.sim.admin("POST", "config", {"nearly_full": True})
        self.assertTrue(self.send(letter(LAW_OFFICE, [PERSON]))["warning"])

    def test_a_lost_answer_leaves_the_letter_findable_by_its_reference(self):
        """The send is carried out but its answer never arrives: the client finds the letter in SENT."""
        self.sim.admin("POST", "config", {"task_pending_polls": 0})
        self.sim.admin("POST", "faults", {"action": "drop", "method": "POST", "path": "/messages$", "apply": True})
        body = letter(LAW_OFFICE, [PERSON], additionalData={"skrytex.ref": "K-42"})
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.sim.api("POST", LAW_OFFICE, "messages", self.tokens[LAW_OFFICE], body)
        sent = self.call("GET", "messages", query="format=metadata&label=SENT&limit=2000")["messages"]
        found = [m for m in sent if m["messageMetadata"].get("additionalData") == {"skrytex.ref": "K-42"}]
        self.assertEqual(len(found), 1)
        log = self.sim.admin("GET", "requests")
        self.assertEqual([e["status"] for e in log if e["method"] == "POST"], ["dropped"])

    def test_a_refused_send_creates_nothing(self):
        self.sim.admin("POST", "faults", {"action": "status", "code": 503, "method": "POST", "path": "/messages$"})
        before = self.folder_total("SENT")
        status, _, _, _ = self.sim.api("POST", LAW_OFFICE, "messages", self.tokens[LAW_OFFICE],
                                       letter(LAW_OFFICE, [PERSON]))
        self.assertEqual(status, 503)
        self.assertEqual(self.folder_total("SENT"), before)


if __name__ == "__main__":
    unittest.main()
