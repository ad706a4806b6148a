"""Filters and order of the message list: parties and subjects with Polish letters, the ends of date
ranges, notices deemed delivered, paging through filtered results, and the switches."""

import unittest
import urllib.parse

from simharness import DemoSimulatorTest

from edsim import seed
from edsim.addresses import make_address
from edsim.service import DEFAULTS

FILTERS = make_address(24680, 13579, "FILTR")  # a mailbox of its own, with letters at known times
PAGES = make_address(24681, 13580, "STRON")
WOJCIK_CASE = "GN.6840.1.2025"

# key: (sender or recipient, subject, timestamp, further fields of /admin/messages)
LETTERS = {
    "court": (seed.COURT, "Wezwanie – sygn. akt I C 1234/24", "2025-03-01T00:00:00Z",
              {"caseId": "I C 1234/24", "attachments": [{"filename": "wezwanie.pdf", "size": 10}]}),
    "zuraw": (seed.FIRM_ZURAW, "Faktura VAT FV/2025/03/001", "2025-03-01T23:59:59.999Z",
              {"attachments": [{"filename": "FV.pdf", "size": 10}]}),
    "wojcik": (seed.WOJCIK, "Pytanie o umowę najmu", "2025-03-02T00:00:00.000Z", {"caseId": WOJCIK_CASE}),
    "zolkiewski": (seed.ZOLKIEWSKI, "Ąkuku – żart na dzień dobry", "2025-02-28T12:00:00Z", {}),
    "zus": (seed.ZUS, "zaświadczenie o niezaleganiu", "2025-03-05T10:00:00+01:00", {}),
    "sent": (seed.DABROWSKA, "Odpowiedź w sprawie spadku", "2025-03-03T08:00:00Z", {"label": "SENT"}),
}
RECEIVED_FIRST, RECEIVED_LATER = "wojcik", "zuraw"  # received through the API, a minute apart
NEWEST_FIRST = ["zus", "sent", "wojcik", "zuraw", "court", "zolkiewski"]
INBOX = [k for k in NEWEST_FIRST if k != "sent"]


class ListFiltersTest(DemoSimulatorTest):
    MAILBOXES = (seed.LAW_OFFICE,)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        sim = cls.sim
        sim.admin("POST", "mailboxes", {"address": FILTERS, "name": "Biuro Filtrów"})
        sim.register(FILTERS, cls.SYSNAME)
        cls.ids = {}
        for key, (party, subject, stamp, fields) in LETTERS.items():
            body = dict({"address": FILTERS, "subject": subject, "timestamp": stamp}, **fields)
            if fields.get("label") == "SENT":
                body.update(incoming=False, recipient=party)
            else:
                body["sender"] = party
            cls.ids[key] = sim.admin("POST", "messages", body)["messageId"]
        cls.token = sim.token(FILTERS, cls.SYSNAME)
        cls.fetch(RECEIVED_FIRST)
        sim.admin("POST", "clock", {"advance": 60})
        cls.token = sim.token(FILTERS, cls.SYSNAME)
        cls.fetch(RECEIVED_LATER)

    @classmethod
    def fetch(cls, key):
        cls.sim.api_json("GET", FILTERS, "messages/" + cls.ids[key], cls.token, query="format=full")

    def setUp(self):
        self.sim.admin("POST", "config", dict(DEFAULTS, clock_offset=self.sim.admin("GET", "clock")["offset"]))

    def listing(self, query, expect=200):
        if isinstance(query, dict):
            query = urllib.parse.urlencode(dict({"format": "metadata", "limit": 100}, **query))
        return self.sim.api_json("GET", FILTERS, "messages", self.token, query=query, expect=expect)

    def keys(self, answer):
        by_id = {v: k for k, v in self.ids.items()}
        return [by_id[m["messageMetadata"]["messageId"]] for m in answer["messages"]]

    def assertListed(self, query, expected):
        answer = self.listing(query)
        self.assertEqual(self.keys(answer), expected)
        self.assertEqual((answer["total"], answer["resultSize"]), (len(expected), len(expected)))

    # --- filters -------------------------------------------------------------------

    def test_filters(self):
        inbox = {"label": "INBOX"}
        cases = [
            ("sender by a part of the address", dict(inbox, sender="sadre"), ["court"]),
            ("sender's name, another case", dict(inbox, sender="SĄD REJONOWY"), ["court"]),
            ("Polish letters are letters of their own", dict(inbox, sender="Sad Rejonowy"), []),
            ("a person's last name", dict(inbox, sender="żółkiewski"), ["zolkiewski"]),
            ("first and last name", dict(inbox, sender="Łukasz Żółkiewski"), ["zolkiewski"]),
            ("not last name first", dict(inbox, sender="Żółkiewski Łukasz"), []),
            ("a firm's name continued", dict(inbox, sender="„żuraw” sp. z o.o."), ["zuraw"]),
            ("subject, case aside", dict(inbox, subject="FAKTURA"), ["zuraw"]),
            ("subject with a slash", dict(inbox, subject="i c 1234/24"), ["court"]),
            ("recipient of a sent letter", {"label": "SENT", "recipient": "dąbrowska-kęp"}, ["sent"]),
            ("recipient: the mailbox itself on incoming letters", {"recipient": "Biuro Filtrów"}, INBOX),
            ("with attachments", dict(inbox, attachments="true"), ["zuraw", "court"]),
            ("without attachments", dict(inbox, attachments="false"), ["zus", "wojcik", "zolkiewski"]),
            ("filters combine", dict(inbox, subject="a", attachments="true", submissionDateTo="2025-03-01"),
             ["zuraw", "court"]),
            ("with opened", dict(inbox, opened="true", attachments="false"), ["wojcik"]),
            ("nothing matches both", dict(inbox, sender="żuraw", attachments="false"), []),
            ("an empty filter is none", dict(inbox, sender="", subject=""), INBOX),
            ("all folders but drafts", {"sender": "", "subject": "odpowiedź"}, ["sent"]),
        ]
        for name, query, expected in cases:
            with self.subTest(name):
                self.assertListed(query, expected)

    def test_date_ranges(self):
        inbox = {"label": "INBOX"}
        cases = [
            ("one day, both ends", dict(inbox, submissionDateFrom="2025-03-01", submissionDateTo="2025-03-01"),
             ["zuraw", "court"]),
            ("a day's last millisecond", dict(inbox, submissionDateTo="2025-03-01T23:59:59.999Z"),
             ["zuraw", "court", "zolkiewski"]),
            ("one millisecond before", dict(inbox, submissionDateTo="2025-03-01T23:59:59.998Z"),
             ["court", "zolkiewski"]),
            ("From is inclusive", dict(inbox, submissionDateFrom="2025-03-02T00:00:00Z"), ["zus", "wojcik"]),
            ("an offset names the same instant", dict(inbox, eventDateFrom="2025-03-05T10:00:00+01:00",
                                                      eventDateTo="2025-03-05T09:00:00Z"), ["zus"]),
            ("a day in the basic form", dict(inbox, eventDateFrom="20250302", eventDateTo="20250302"),
             ["wojcik"]),
            ("From after To", dict(inbox, eventDateFrom="2025-03-02", eventDateTo="2025-03-01"), []),
            # notices from public senders count as received fourteen days after their event date
            ("a notice deemed delivered", dict(inbox, receiptDateFrom="2025-03-15", receiptDateTo="2025-03-15"),
             ["court"]),
            ("no receiptDate, outside every range", dict(inbox, receiptDateTo="2099-01-01"),
             ["zuraw", "wojcik", "zus", "court"]),
            ("received today", dict(inbox, receiptDateFrom="2026-01-01"), ["zuraw", "wojcik"]),
        ]
        for name, query, expected in cases:
            with self.subTest(name):
                self.assertEqual(sorted(self.keys(self.listing(query))), sorted(expected))

    def test_bad_values_name_the_parameter(self):
        cases = [
            ("submissionDateFrom", "2025-02-30"),
            ("submissionDateTo", "wczoraj"),
            ("eventDateFrom", "2025-03-01T25:00:00Z"),
            ("receiptDateTo", "2025-03-01T10:00:00+1h"),
            ("attachments", "tak"),
            ("sortColumn", "size"),
            ("sortDirection", "up"),
        ]
        for name, value in cases:
            with self.subTest(name=name, value=value):
                answer = self.listing({"label": "INBOX", name: value}, expect=400)
                self.assertEqual(answer[0]["error"], "UAAPI9001")
                self.assertIn(name, answer[0]["error_description"])
        # an offset's "+" sent unencoded arrives as a space
        raw = self.listing("label=INBOX&receiptDateTo=2025-03-01T10:00:00+01:00", expect=400)
        self.assertIn("receiptDateTo", raw[0]["error_description"])

    # --- order ---------------------------------------------------------------------

    def test_order(self):
        inbox = {"label": "INBOX"}
        deemed = ["zus", "court"]  # deemed delivered on 2025-03-19 and 2025-03-15
        cases = [
            ("newest first by default", inbox, INBOX),
            ("oldest first", dict(inbox, sortDirection="asc"), INBOX[::-1]),
            ("direction in capitals", dict(inbox, sortDirection="ASC"), INBOX[::-1]),
            ("by submission date", dict(inbox, sortColumn="submissionDate", sortDirection="asc"), INBOX[::-1]),
            ("receipt, latest first, none last", dict(inbox, sortColumn="receiptDate"),
             [RECEIVED_LATER, RECEIVED_FIRST] + deemed + ["zolkiewski"]),
            ("receipt, earliest first, none still last", dict(inbox, sortColumn="receiptDate", sortDirection="asc"),
             deemed[::-1] + [RECEIVED_FIRST, RECEIVED_LATER, "zolkiewski"]),
            ("subject in Polish order: Ą before F, ż... after z", dict(inbox, sortColumn="subject", sortDirection="asc"),
             ["zolkiewski", "zuraw", "wojcik", "court", "zus"]),
            ("subject descending", dict(inbox, sortColumn="subject"), ["zus", "court", "wojcik", "zuraw", "zolkiewski"]),
        ]
        for name, query, expected in cases:
            with self.subTest(name):
                self.assertListed(query, expected)

    # --- switches and members --------------------------------------------------------

    def test_exact_match(self):
        self.sim.admin("POST", "config", {"filter_match": "exact"})
        cases = [
            ({"sender": "żółkiewski"}, []),
            ({"sender": "łukasz żółkiewski"}, ["zolkiewski"]),
            ({"sender": seed.ZOLKIEWSKI["eDeliveryAddress"].lower()}, ["zolkiewski"]),
            ({"sender": "Przedsiębiorstwo Handlowo-Usługowe „Żuraw”"}, ["zuraw"]),
            ({"sender": "Przedsiębiorstwo Handlowo-Usługowe „Żuraw” Sp. z o.o."}, ["zuraw"]),
            ({"subject": "faktura vat fv/2025/03/001"}, ["zuraw"]),
            ({"subject": "faktura"}, []),
        ]
        for query, expected in cases:
            with self.subTest(query):
                self.assertListed(dict(query, label="INBOX"), expected)

    def test_a_service_without_filters_ignores_them(self):
        self.sim.admin("POST", "config", {"list_filters": False})
        for query in ({"sender": "nikt"}, {"submissionDateFrom": "jutro"}, {"sortColumn": "size"},
                      {"attachments": "true", "subject": "faktura"}):
            with self.subTest(query):
                self.assertListed(dict(query, label="INBOX"), INBOX)
        # what the list knew before stays
        self.assertListed({"label": "INBOX", "opened": "true", "sortDirection": "asc"}, ["zuraw", "wojcik"])

    def test_case_reference_in_metadata(self):
        answer = self.listing({"label": "INBOX"})
        metas = {k: m["messageMetadata"] for k, m in zip(self.keys(answer), answer["messages"])}
        self.assertEqual((metas["court"]["caseId"], metas["wojcik"]["caseId"]), ("I C 1234/24", WOJCIK_CASE))
        self.assertNotIn("caseId", metas["zolkiewski"])
        demo = self.sim.api_json("GET", seed.LAW_OFFICE, "messages", self.sim.token(seed.LAW_OFFICE, self.SYSNAME),
                                 query="format=metadata&limit=100&label=SPRAWY_SADOWE")["messages"]
        self.assertEqual(sorted(m["messageMetadata"].get("caseId") for m in demo), ["I C 555/23", "I C 987/23"])

    # --- paging ----------------------------------------------------------------------

    def test_paging_through_filtered_results(self):
        self.sim.admin("POST", "mailboxes", {"address": PAGES, "name": "Stronicowanie"})
        self.sim.register(PAGES, self.SYSNAME)
        self.sim.admin("POST", "generate", {"address": PAGES, "count": 2100})
        token = self.sim.token(PAGES, self.SYSNAME)
        zus = seed.ZUS["eDeliveryAddress"]
        self.sim.admin("POST", "config", {"page_cap": 130})  # pages shorter than asked, too
        for direction in ("desc", "asc"):
            with self.subTest(direction):
                seen, offset = [], 0
                while True:
                    query = urllib.parse.urlencode({"format": "metadata", "label": "INBOX", "sender": zus,
                                                    "limit": 200, "offset": offset, "sortDirection": direction})
                    page = self.sim.api_json("GET", PAGES, "messages", token, query=query)
                    self.assertEqual(page["total"], 300)  # every seventh generated letter is from ZUS
                    if not page["messages"]:
                        break
                    self.assertLessEqual(page["resultSize"], 130)
                    seen += [m["messageMetadata"] for m in page["messages"]]
                    offset += page["resultSize"]
                self.assertEqual(len({m["messageId"] for m in seen}), 300)
                self.assertEqual({m["from"]["eDeliveryAddress"] for m in seen}, {zus})
                stamps = [m["timestamp"] for m in seen]
                self.assertEqual(stamps, sorted(stamps, reverse=direction == "desc"))


if __name__ == "__main__":
    unittest.main()
