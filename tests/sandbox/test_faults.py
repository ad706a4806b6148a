"""Fault rules: answers the client must survive."""

import http.client
import json
import time
import unittest

from simharness import Simulator

from edsim.seed import LAW_OFFICE

SYSNAME = "Skrytex"


class FaultRuleTest(unittest.TestCase):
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
        self.sim.admin("POST", "config", {"busy_form": "object"})

    def folders(self, conn=None):
        return self.sim.api("GET", LAW_OFFICE, "numberMessages", self.token, conn=conn)

    def test_answers(self):
        cases = [
            ("busy, object form by default", {"action": "busy"}, {}, 202, "Accepted", {"status": "PENDING"}),
            ("busy, array form by setting", {"action": "busy"}, {"busy_form": "array"}, 202, "Accepted",
             [{"status": "PENDING"}]),
            ("busy, array form by rule", {"action": "busy", "form": "array", "status_text": "W TRAKCIE"}, {},
             202, "Accepted", [{"status": "W TRAKCIE"}]),
            ("busy, rule over setting", {"action": "busy", "form": "object"}, {"busy_form": "array"}, 202,
             "Accepted", {"status": "PENDING"}),
            ("status with JSON", {"action": "status", "code": 400,
                                  "body": [{"error": "UAAPI0091", "error_description": "x"}]}, {},
             400, "Bad Request", [{"error": "UAAPI0091", "error_description": "x"}]),
            ("status with text", {"action": "status", "code": 503, "body": "maintenance"}, {},
             503, "Service Unavailable", "maintenance"),
            ("status with own type", {"action": "status", "code": 200, "body": "[1]", "content_type": "text/plain"},
             {}, 200, "OK", "[1]"),
            ("not JSON", {"action": "nonjson"}, {}, 200, "OK", None),
        ]
        for name, rule, config, status, reason, body in cases:
            with self.subTest(name):
                self.sim.admin("POST", "config", dict({"busy_form": "object"}, **config))
                self.sim.admin("POST", "faults", dict(rule, path="numberMessages"))
                got, got_reason, headers, data = self.folders()
                self.assertEqual((got, got_reason), (status, reason))
                self.assertEqual(int(headers["Content-Length"]), len(data))
                if body is None:
                    self.assertTrue(headers["Content-Type"].startswith("text/html"))
                    self.assertRaises(ValueError, json.loads, data)
                elif isinstance(body, str):
                    self.assertEqual(data.decode(), body)
                else:
                    self.assertEqual(json.loads(data), body)
                self.assertEqual(self.folders()[0], 200, "a rule for one request is used up")

    def test_times_and_method(self):
        self.sim.admin("POST", "faults", {"action": "status", "code": 500, "path": "numberMessages", "times": 2})
        self.sim.admin("POST", "faults", {"action": "busy", "method": "PATCH", "path": "message_control_data",
                                          "times": 0})
        self.assertEqual([self.folders()[0] for _ in range(3)], [500, 500, 200])
        for _ in range(2):
            status, _, _, _ = self.sim.api("PATCH", LAW_OFFICE, "messages/X/message_control_data", self.token,
                                           [{"op": "add", "path": "labels", "value": ["TRASH"]}])
            self.assertEqual(status, 202)
        self.sim.admin("DELETE", "faults")
        self.assertEqual(self.sim.admin("GET", "faults"), [])

    def test_token_requests_are_subject_to_faults(self):
        self.sim.admin("POST", "faults", {"action": "status", "code": 502, "path": "openid-connect/token"})
        status, _ = self.sim.token_request(self.sim.assertion(LAW_OFFICE, SYSNAME), LAW_OFFICE)
        self.assertEqual(status, 502)

    def test_drop_closes_without_an_answer(self):
        self.sim.admin("POST", "faults", {"action": "drop", "path": "numberMessages"})
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.folders()
        self.assertEqual(self.sim.admin("GET", "requests")[-1]["status"], "dropped")

    def test_truncate_announces_more_than_it_sends(self):
        self.sim.admin("POST", "faults", {"action": "truncate", "path": "numberMessages"})
        with self.assertRaises(http.client.IncompleteRead):
            self.folders()

    def test_delay_then_normal_answer(self):
        self.sim.admin("POST", "faults", {"action": "delay", "seconds": 0.3, "path": "numberMessages"})
        started = time.monotonic()
        status, _, _, data = self.folders()
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertEqual(status, 200)
        self.assertIsInstance(json.loads(data), list)

    def test_busy_after_the_receipt_took_effect(self):
        page = self.sim.api_json("GET", LAW_OFFICE, "messages", self.token,
                                 query="format=metadata&label=INBOX&opened=false&limit=1")
        mid = page["messages"][0]["messageMetadata"]["messageId"]
        self.sim.admin("POST", "faults", {"action": "busy", "path": "messages/" + mid, "query": "format=full",
                                          "apply": True})
        status, reason, _, _ = self.sim.api("GET", LAW_OFFICE, "messages/" + mid, self.token, query="format=full")
        self.assertEqual((status, reason), (202, "Accepted"))
        meta = self.sim.api_json("GET", LAW_OFFICE, "messages/" + mid, self.token, query="format=metadata")
        self.assertTrue(meta[0]["messageControlData"]["opened"])

    def test_bad_rules_are_refused(self):
        for rule in ({"action": "explode"}, {"action": "busy", "path": "("}, {"action": "status", "code": 9},
                     {"action": "busy", "times": -1}, {"action": "busy", "form": "list"}):
            with self.subTest(rule=rule):
                self.sim.admin("POST", "faults", rule, expect=400)


if __name__ == "__main__":
    unittest.main()
