"""Evidences, archives, settings and the warning switch."""

import hashlib
import io
import json
import unittest
import zipfile

from simharness import Simulator

from edsim.seed import LARGE_ATTACHMENT_SIZE, LAW_OFFICE
from edsim.service import DEFAULTS

SYSNAME = "Skrytex"


class EvidenceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--demo")
        cls.sim.register(LAW_OFFICE, SYSNAME)
        cls.token = cls.sim.token(LAW_OFFICE, SYSNAME)

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", DEFAULTS)

    def get(self, resource, query="", expect=200):
        return self.sim.api_json("GET", LAW_OFFICE, resource, self.token, query=query, expect=expect)

    def raw(self, resource):
        status, _, headers, data = self.sim.api("GET", LAW_OFFICE, resource, self.token)
        self.assertEqual(status, 200, data[:300])
        return headers, data

    def messages(self):
        return self.sim.admin("GET", "messages?address=" + LAW_OFFICE.replace(":", "%3A"))

    def pick(self, opened, stub=None, small_files=False):
        for m in self.messages():
            if m["direction"] != "INBOX" or m["opened"] != opened:
                continue
            if stub is not None and (m["messageType"] == "Stub") != stub:
                continue
            if small_files and (not m["attachments"]
                                or any(a["size"] >= LARGE_ATTACHMENT_SIZE for a in m["attachments"])):
                continue
            return m
        self.fail("no such message")

    def codes(self, message_id):
        return [e["type"] for e in self.get("messages/%s/evidences" % message_id)["evidences"]]

    def test_evidences_follow_the_events(self):
        received = self.pick(opened=True)
        self.assertEqual(self.codes(received["messageId"])[0], "A.1")
        self.assertIn(self.codes(received["messageId"])[-1], ("E1", "D3"))

        notice = self.pick(opened=False, stub=True)
        self.assertEqual(self.codes(notice["messageId"]), ["A.1", "D1"])
        self.get("messages/" + notice["messageId"], "format=full")
        self.assertEqual(self.codes(notice["messageId"]), ["A.1", "D1", "E1"])

        for form, expected in (("dotted", ["A.1", "D.1", "E.1"]), ("plain", ["A1", "D1", "E1"])):
            self.sim.admin("POST", "config", {"evidence_codes": form})
            self.assertEqual(self.codes(notice["messageId"]), expected)

    def test_evidence_document_marks_it_downloaded(self):
        mid = self.pick(opened=True)["messageId"]
        first = self.get("messages/%s/evidences" % mid)["evidences"][0]
        self.assertFalse(first["downloaded"])
        _, data = self.raw("evidences/puh/" + first["evidenceId"])
        self.assertIn(first["evidenceId"].encode(), data)
        self.assertTrue(data.startswith(b"<?xml"))
        again = self.get("messages/%s/evidences" % mid)["evidences"][0]
        self.assertTrue(again["downloaded"])
        self.get("evidences/purde/NO-SUCH", expect=404)

    def test_archives_are_zip_files(self):
        m = self.pick(opened=True, small_files=True)
        headers, data = self.raw("messages/%s/message-archive-file" % m["messageId"])
        self.assertEqual(headers["Content-Type"], "application/zip")
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            names = z.namelist()
            message = json.loads(z.read("wiadomosc.json"))
            self.assertEqual(message["messageMetadata"]["messageId"], m["messageId"])
            self.assertEqual(len(names), 1 + len(m["attachments"]))
        self.assertEqual(data, self.raw("messages/%s/message-archive-file" % m["messageId"])[1])
        digest = self.sim.admin("GET", "archive?address=%s&messageId=%s&kind=message"
                                % (LAW_OFFICE.replace(":", "%3A"), m["messageId"]))
        self.assertEqual(digest, {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})

        evidences = self.get("messages/%s/evidences" % m["messageId"])["evidences"]
        _, data = self.raw("evidences/%s/technical-evidences-file" % m["messageId"])
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertEqual(len(z.namelist()), len(evidences))
            self.assertTrue(all(n.endswith(".xml") for n in z.namelist()))
        self.assertTrue(all(e["downloaded"] for e in self.get("messages/%s/evidences" % m["messageId"])["evidences"]))

    def test_settings_and_warning(self):
        settings = self.get("settings")["settings"]
        self.assertEqual(settings["totalCapacity"], "1024")
        self.assertGreater(float(settings["usedCapacity"]), 0)
        self.assertNotIn("warning", self.get("messages", "format=metadata&label=INBOX"))
        self.sim.admin("POST", "config", {"warning": "Skrzynka jest prawie pełna", "total_capacity": 20})
        self.assertEqual(self.get("messages", "format=metadata&label=INBOX")["warning"], "Skrzynka jest prawie pełna")
        mid = self.pick(opened=True)["messageId"]
        self.assertIn("warning", self.get("messages/%s/evidences" % mid))
        self.assertEqual(self.get("settings")["settings"]["totalCapacity"], "20")
        self.sim.admin("POST", "config", {"warning": 5}, expect=400)


if __name__ == "__main__":
    unittest.main()
