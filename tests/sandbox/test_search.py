"""Recipient lookup: the Search Engine API v4 over the address database."""

import os
import unittest

from simharness import DemoSimulatorTest, SANDBOX, Simulator

from edsim import addresses, bae
from edsim.seed import LAW_OFFICE, MUNICIPALITY, PERSON, ZUS
from edsim.service import DEFAULTS

SYSNAME = "Skrytex"
UNKNOWN = "AE:PL-12345-67890-ABCDE-25"


class AddressDatabaseTest(unittest.TestCase):
    def test_check_digits_against_published_examples(self):
        cases = [("nip", "1234563218", True), ("nip", "1234563217", False), ("regon", "123456785", True),
                 ("regon", "123456786", False), ("pesel", "44051401359", True), ("pesel", "44051401358", False),
                 ("nip", "123456321", False), ("krs", "0000012345", True), ("krs", "00000A2345", False)]
        for registry, value, valid in cases:
            with self.subTest(registry=registry, value=value):
                self.assertEqual(bae.has_valid_check_digit(registry, value), valid)

    def test_entries_are_valid_and_fixed(self):
        again = bae._entries()
        self.assertGreaterEqual(len(bae.ENTRIES), 30)
        for first, second in zip(bae.ENTRIES, again):
            with self.subTest(first.address):
                self.assertTrue(addresses.is_valid(first.address))
                self.assertEqual((first.address, first.ids, first.places), (second.address, second.ids, second.places))
                for registry, value in first.ids:
                    self.assertTrue(bae.has_valid_check_digit(registry, value), (registry, value))
        statuses = {e.status for e in bae.ENTRIES}
        self.assertEqual(statuses, {bae.ACTIVE, bae.CLOSED_RECOVERABLE, bae.CLOSED_UNRECOVERABLE, bae.STRUCK_OFF})
        for address in (LAW_OFFICE, MUNICIPALITY, PERSON, ZUS["eDeliveryAddress"]):
            self.assertEqual(bae.entry(address).status, bae.ACTIVE)

    def test_readme_lists_the_entries(self):
        with open(os.path.join(SANDBOX, "README.md"), encoding="utf-8") as f:
            rows = {line.split("|")[1].strip(" `"): line for line in f if line.startswith("| `AE:PL-")}
        for e in bae.ENTRIES:
            with self.subTest(e.address):
                self.assertIn(e.status, rows[e.address])
                for _, value in e.ids:
                    self.assertIn(value, rows[e.address])


class SearchTest(DemoSimulatorTest):
    MAILBOXES = (LAW_OFFICE, MUNICIPALITY)

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", DEFAULTS)

    def search(self, body, sender=LAW_OFFICE, operation="bae_search", expect=200):
        status, answer = self.sim.search(operation, self.tokens[sender], dict({"senderEda": sender}, **body))
        self.assertEqual(status, expect, answer)
        return answer

    def refusal(self, body, status, code, sender=LAW_OFFICE, operation="bae_search"):
        answer = self.search(body, sender, operation, expect=status)
        self.assertEqual((answer["httpCode"], [e["errorCode"] for e in answer["errorCodes"]]), (status, [code]))
        self.assertTrue(answer["id"] and answer["errorCodes"][0]["message"])
        self.assertEqual(answer["errorCodes"][0]["language"], "pl")

    @staticmethod
    def found(answer):
        return [r["recipientEda"]["recipientEda"] for r in answer["baeSearchResponses"]]

    # --- bae_search -----------------------------------------------------------------

    def test_by_entity_name(self):
        answer = self.search({"searchCategory": ["PUBLIC_INSTITUTION"], "entityName": "GMIN", "limit": 50})
        self.assertEqual(answer["totalResults"], len(answer["baeSearchResponses"]))
        names = {r["baeSearchData"][0]["entityName"] for r in answer["baeSearchResponses"]}
        self.assertGreaterEqual(len(names), 4)
        self.assertTrue(all("gmin" in n.lower() for n in names))
        for response in answer["baeSearchResponses"]:
            record, holder = response["recipientEda"], response["baeSearchData"][0]
            with self.subTest(holder["entityName"]):
                self.assertEqual((holder["index"], holder["isPublic"]), (1, True))
                self.assertEqual(record["assignmentDegree"], "3")
                self.assertIsInstance(record["designatedOperator"], bool)
                self.assertEqual({i["referenceRegistry"] for i in holder["officialIds"]}, {"nip", "regon"})
                self.assertTrue(holder["address"][0]["city"])
                if record["edaStatus"] == "ACTIVE":
                    self.assertNotIn("warning", record)
                else:
                    self.assertEqual((record["warning"]["code"], record["warning"]["type"]),
                                     ("SEAPI_INFO-00004", "BLOCK_WARNING"))
        self.assertIn(bae.GMINA_STARA_KUZNIA, self.found(answer))
        self.assertNotIn(MUNICIPALITY, self.found(self.search(
            {"searchCategory": ["PUBLIC_INSTITUTION"], "entityName": "gmin"}, sender=MUNICIPALITY)),
            "the sender's own address is left out")

    def test_by_official_ids(self):
        klos_nip = bae.entry(bae.PIEKARNIA_KLOS).official_id("nip")
        budmax_nip = bae.entry(bae.BUDMAX).official_id("nip")
        entities = ["COMPANY", "ORGANISATION", "PUBLIC_INSTITUTION"]
        answer = self.search({"searchCategory": entities,
                              "officialIds": [{"id": klos_nip, "referenceRegistry": "nip"}]})
        self.assertEqual((answer["totalResults"], self.found(answer)), (1, [bae.PIEKARNIA_KLOS]))
        answer = self.search({"searchCategory": ["COMPANY"],
                              "officialIds": [{"id": budmax_nip, "referenceRegistry": "nip"}]})
        self.assertEqual(sorted(r["recipientEda"]["isMainEda"] for r in answer["baeSearchResponses"]), [False, True])
        krs = bae.entry(bae.HURTOWNIA_ISKRA).official_id("krs")
        answer = self.search({"searchCategory": ["COMPANY"], "officialIds": [{"id": krs, "referenceRegistry": "krs"}]})
        self.assertEqual(answer["baeSearchResponses"][0]["recipientEda"]["edaStatus"], "STRUCK_OFF")

    def test_persons_only_for_public_senders(self):
        body = {"searchCategory": ["INDIVIDUAL"], "name": "jan", "surname": "KOWALSKI"}
        self.refusal(body, 404, "SEAPI-00011", sender=LAW_OFFICE)
        answer = self.search(body, sender=MUNICIPALITY)
        self.assertEqual(sorted(self.found(answer)), sorted([PERSON, bae.KOWALSKI_GDANSK]))
        self.assertEqual({r["baeSearchData"][0]["isPublic"] for r in answer["baeSearchResponses"]}, {False})
        pesel = bae.entry(PERSON).official_id("pesel")
        answer = self.search({"searchCategory": ["INDIVIDUAL"],
                              "officialIds": [{"id": pesel, "referenceRegistry": "pesel"}]}, sender=MUNICIPALITY)
        self.assertEqual(self.found(answer), [PERSON])

    def test_by_postal_address(self):
        answer = self.search({"searchCategory": ["PUBLIC_INSTITUTION", "COMPANY", "ORGANISATION"],
                              "address": [{"city": "lipowiec"}]})
        self.assertGreaterEqual(answer["totalResults"], 4)
        self.assertEqual({r["baeSearchData"][0]["address"][0]["city"] for r in answer["baeSearchResponses"]},
                         {"Lipowiec"})

    def test_checking_known_addresses(self):
        asked = [ZUS["eDeliveryAddress"], UNKNOWN, PERSON, bae.HURTOWNIA_ISKRA]
        answer = self.search({"recipientEdasOnly": True, "recipientEdas": asked})
        self.assertEqual(self.found(answer), [ZUS["eDeliveryAddress"], PERSON, bae.HURTOWNIA_ISKRA])
        self.refusal({"recipientEdasOnly": True, "recipientEdas": [UNKNOWN]}, 404, "SEAPI-00010")

    def test_refusals(self):
        entity = {"searchCategory": ["COMPANY"]}
        cases = [
            ("nothing found", dict(entity, entityName="Nieistniejąca"), 404, "SEAPI-00010"),
            ("no category", {"entityName": "Budmax"}, 400, "SEAPI-00003"),
            ("unknown category", {"searchCategory": ["SHOP"], "entityName": "Budmax"}, 400, "SEAPI-00003"),
            ("categories that do not combine", {"searchCategory": ["COMPANY", "NOTARY"], "entityName": "Lis"},
             400, "SEAPI-00004"),
            ("ids mixed with an address", dict(entity, officialIds=[{"id": "1234563218", "referenceRegistry": "nip"}],
                                               address=[{"city": "Poznań"}]), 400, "SEAPI-00005"),
            ("no criteria", entity, 400, "SEAPI-00006"),
            ("a name alone", {"searchCategory": ["ADVOCATE"], "name": "Piotr"}, 400, "SEAPI-00006"),
            ("entity name of one letter", dict(entity, entityName="B"), 400, "SEAPI-00020"),
            ("city of one letter", dict(entity, address=[{"city": "P"}]), 400, "SEAPI-00022"),
            ("NIP of 9 digits", dict(entity, officialIds=[{"id": "123456321", "referenceRegistry": "nip"}]),
             400, "SEAPI-00009"),
            ("REGON of 10 digits", dict(entity, officialIds=[{"id": "1234567890", "referenceRegistry": "regon"}]),
             400, "SEAPI-00009"),
            ("KRS with a letter", dict(entity, officialIds=[{"id": "00000A2345", "referenceRegistry": "krs"}]),
             400, "SEAPI-00009"),
            ("PESEL of 10 digits", dict(entity, officialIds=[{"id": "4405140135", "referenceRegistry": "pesel"}]),
             400, "SEAPI-00009"),
            ("unknown registry", dict(entity, officialIds=[{"id": "1", "referenceRegistry": "vat"}]),
             400, "SEAPI-00009"),
            ("limit 0", dict(entity, entityName="Budmax", limit=0), 404, "SEAPI-00014"),
            ("limit 51", dict(entity, entityName="Budmax", limit=51), 404, "SEAPI-00014"),
            ("offset past the results", dict(entity, entityName="Budmax", offset=2), 404, "SEAPI-00015"),
            ("addresses with criteria", {"recipientEdasOnly": True, "recipientEdas": [PERSON], "entityName": "Jan"},
             400, "SEAPI-00023"),
            ("addresses without the switch", dict(entity, entityName="Budmax", recipientEdas=[PERSON]),
             400, "SEAPI-00023"),
            ("51 addresses", {"recipientEdasOnly": True, "recipientEdas": [PERSON] * 51}, 400, "SEAPI-00024"),
            ("no addresses", {"recipientEdasOnly": True, "recipientEdas": []}, 400, "SEAPI-00024"),
            ("bad check pair", {"recipientEdasOnly": True, "recipientEdas": [PERSON[:-2] + "99"]}, 400, "SEAPI-00019"),
            ("own address", {"recipientEdasOnly": True, "recipientEdas": [LAW_OFFICE]}, 400, "SEAPI-00025"),
            ("another sender", {"senderEda": MUNICIPALITY, "searchCategory": ["COMPANY"], "entityName": "Budmax"},
             403, "SEAPI-00017"),
        ]
        for name, body, status, code in cases:
            with self.subTest(name):
                self.refusal(body, status, code)

    def test_token_is_required(self):
        status, answer = self.sim.search("bae_search", None, {"senderEda": LAW_OFFICE})
        self.assertEqual((status, answer["errorCodes"][0]["errorCode"]), (401, "SEAPI-00017"))
        status, answer = self.sim.search("bae_search", self.tokens[LAW_OFFICE], ["not", "an", "object"])
        self.assertEqual((status, answer["errorCodes"][0]["errorCode"]), (400, "SEAPI-00003"))

    def test_paging(self):
        body = {"searchCategory": ["PUBLIC_INSTITUTION"], "entityName": "urząd"}
        everything = self.found(self.search(dict(body, limit=50)))
        self.assertGreater(len(everything), 5)
        for base in (0, 1):
            with self.subTest(se_offset_base=base):
                self.sim.admin("POST", "config", {"se_offset_base": base})
                pages = [self.search(dict(body, limit=2, offset=start + base))
                         for start in range(0, len(everything), 2)]
                self.assertEqual([a for page in pages for a in self.found(page)], everything)
                self.assertEqual({page["totalResults"] for page in pages}, {len(everything)})
                if base:
                    self.refusal(dict(body, offset=0), 404, "SEAPI-00015")

    # --- eda-search and eda-confirmation -------------------------------------------------------

    def test_eda_search(self):
        asked = [PERSON, bae.GMINA_STARA_KUZNIA, UNKNOWN, ZUS["eDeliveryAddress"]]
        answer = self.search({"recipientEdas": asked}, operation="eda-search")
        self.assertEqual(answer["totalResults"], 3)
        found = {r["recipientEda"]["recipientEda"]: r for r in answer["edaSearchResponses"]}
        self.assertEqual(list(found), [PERSON, bae.GMINA_STARA_KUZNIA, ZUS["eDeliveryAddress"]])
        self.assertNotIn("index", found[PERSON]["recipient"])
        person = found[PERSON]["recipient"]
        self.assertEqual((person["name"], person["surname"]), ("Jan", "Kowalski"))
        self.assertEqual(found[bae.GMINA_STARA_KUZNIA]["recipientEda"]["warning"]["type"], "BLOCK_WARNING")
        many = [e.address for e in bae.ENTRIES if e.address != LAW_OFFICE] * 25
        answer = self.search({"recipientEdas": many[:1000], "limit": 5}, operation="eda-search")
        self.assertEqual(answer["totalResults"], len(bae.ENTRIES) - 1, "addresses asked twice are answered once")
        self.refusal({"recipientEdas": many[:1001]}, 400, "SEAPI-00024", operation="eda-search")
        self.refusal({"recipientEdas": [UNKNOWN]}, 404, "SEAPI-00010", operation="eda-search")

    def test_eda_confirmation(self):
        answer = self.search({"recipientEda": LAW_OFFICE}, operation="eda-confirmation")
        self.assertEqual((answer["recipientEda"]["recipientEda"], answer["recipientEda"]["edaStatus"]),
                         (LAW_OFFICE, "ACTIVE"))
        self.assertEqual(answer["recipient"]["entityName"], "Kancelaria Radcy Prawnego Anna Nowak")
        self.refusal({"recipientEda": PERSON}, 400, "SEAPI-00021", operation="eda-confirmation")

    def test_request_log_and_faults(self):
        self.sim.admin("DELETE", "requests")
        self.sim.admin("POST", "faults", {"action": "status", "code": 504, "path": "search/eda-search$",
                                          "body": {"httpCode": 504, "errorCodes": [{"errorCode": "SEAPI-00013"}]}})
        status, _ = self.sim.search("eda-search", self.tokens[LAW_OFFICE],
                                    {"senderEda": LAW_OFFICE, "recipientEdas": [PERSON]})
        self.assertEqual(status, 504)
        self.search({"recipientEdas": [PERSON]}, operation="eda-search")
        log = self.sim.admin("GET", "requests")
        self.assertEqual([(e["path"], e["status"]) for e in log], [("/api/se/v4/search/eda-search", 504),
                                                                    ("/api/se/v4/search/eda-search", 200)])


if __name__ == "__main__":
    unittest.main()
