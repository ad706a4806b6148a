"""User folders: creating, renaming and deleting them through the API, their names and labels, and
where a deleted folder's letters go."""

import json
import unittest

from simharness import DemoSimulatorTest

from edsim.seed import LAW_OFFICE, PERSON
from edsim.service import DEFAULTS

PREDEFINED = ["INBOX", "SENT", "DRAFTS", "OUTBOX", "TRASH"]


class FoldersTest(DemoSimulatorTest):
    MAILBOXES = (LAW_OFFICE, PERSON)

    def setUp(self):
        self.sim.admin("POST", "reset")
        self.sim.admin("POST", "config", DEFAULTS)

    # --- calls --------------------------------------------------------------------

    def call(self, method, resource, body=None, query="", expect=200, address=LAW_OFFICE):
        status, _, _, data = self.sim.api(method, address, resource, self.tokens[address], body, query)
        self.assertEqual(status, expect, data[:300])
        return json.loads(data) if data else None

    def directories(self, address=LAW_OFFICE):
        return self.call("GET", "directories", address=address)

    def create(self, name, label=None, expect=200, address=LAW_OFFICE):
        body = {"directoryName": name} if label is None else {"directoryName": name, "directoryLabel": label}
        return self.call("POST", "directories", body, expect=expect, address=address)

    def folder(self, label, address=LAW_OFFICE):
        return next((f for f in self.call("GET", "numberMessages", address=address) if f["label"] == label), None)

    def located(self, message_id):
        meta = self.call("GET", "messages/" + message_id, query="format=metadata")[0]
        return meta["messageControlData"]["labels"][0]["messageLocation"]

    def move(self, message_ids, label, op="add", expect=200):
        return self.call("PATCH", "messages/%s/message_control_data" % ",".join(message_ids),
                         [{"op": op, "path": "labels", "value": [label]}], expect=expect)

    def assertCountsMatch(self):
        """Every message sits in exactly one listed folder, and each folder's list agrees with its count."""
        folders = self.call("GET", "numberMessages")
        everything = self.sim.admin("GET", "messages?address=" + LAW_OFFICE)
        self.assertEqual(sum(f["total"] for f in folders), len(everything))
        for f in folders:
            if f["label"] != "DRAFTS":
                listed = self.call("GET", "messages", query="limit=2000&label=" + f["label"])
                self.assertEqual(listed["total"], f["total"], f["label"])

    # --- listing and creating --------------------------------------------------------

    def test_directories_are_the_counted_folders_without_counts(self):
        counted = self.call("GET", "numberMessages")
        self.assertEqual(self.directories(),
                         [{k: f[k] for k in ("directoryId", "name", "label", "type")} for f in counted])
        self.assertEqual([d["label"] for d in self.directories()][:5], PREDEFINED)
        self.sim.admin("POST", "config", {"drafts_label": "DRAFT", "folder_names": "polish"})
        shown = {d["label"]: d["name"] for d in self.directories()}
        self.assertEqual((shown["DRAFT"], shown["TRASH"], shown["FAKTURY"]), ("Robocze", "Kosz", "Faktury"))

    def test_names_and_labels(self):
        ok, refused = 200, 400
        cases = [
            ("label made of the name", "Pisma z ZUS", None, ok, "Pisma z ZUS", "PISMA_Z_ZUS"),
            ("Polish letters folded, spaces trimmed", "  Łódź – Źródła: żółć  ", None, ok,
             "Łódź – Źródła: żółć", "LODZ_ZRODLA_ZOLC"),
            ("thirty characters", "ż" * 30, None, ok, "ż" * 30, "Z" * 30),
            ("thirty-one characters", "ż" * 31, None, refused, None, None),
            ("thirty-one before trimming", " " + "a" * 30, None, ok, "a" * 30, "A" * 30),
            ("a label cut at thirty", "Straße" * 5, None, ok, "Straße" * 5, ("STRASSE" * 5)[:30]),
            ("a label given", "Moje sprawy", "MOJE_2026", ok, "Moje sprawy", "MOJE_2026"),
            ("an empty label is none", "Umowy", "", ok, "Umowy", "UMOWY"),
            ("a label in lower case", "Moje", "moje", refused, None, None),
            ("a label with Polish letters", "Moje", "MOJE_ŻĄDANIA", refused, None, None),
            ("a label over thirty", "Moje", "M" * 31, refused, None, None),
            ("no name", "", None, refused, None, None),
            ("only spaces", "   ", None, refused, None, None),
            ("no label can be made", "!!! ???", None, refused, None, None),
            ("... unless one is given", "!!! ???", "PILNE", ok, "!!! ???", "PILNE"),
            ("a name with a line break", "Pilne\nsprawy", None, refused, None, None),
            ("a taken name in other letters' case", "FAKTURY", "FAKTURY_2", refused, None, None),
            ("a taken label", "Rachunki", "FAKTURY", refused, None, None),
            ("a label made into a taken one", "Sprawy sądowe!", None, refused, None, None),
            ("a predefined name", "inbox", None, refused, None, None),
            ("a predefined name in Polish", "Kosz", None, refused, None, None),
            ("the drafts folder's other name", "Draft", None, refused, None, None),
            ("a predefined label", "Śmieci", "TRASH", refused, None, None),
            ("a Polish name as a label", "Wysłane listy", "WYSLANE", refused, None, None),
        ]
        for case, name, label, status, shown, expected_label in cases:
            with self.subTest(case):
                before = self.directories()
                answer = self.create(name, label, expect=status)
                if status == refused:
                    self.assertEqual(answer[0]["error"], "UAAPI9040")
                    self.assertEqual(self.directories(), before)
                    continue
                new = [d for d in answer if d not in before]
                self.assertEqual(len(new), 1)
                self.assertEqual((new[0]["name"], new[0]["label"], new[0]["type"]), (shown, expected_label, "defined"))
                self.assertEqual(answer, self.directories(), "the answer is the whole list")
                self.assertEqual((self.folder(expected_label)["total"], len({d["directoryId"] for d in answer})),
                                 (0, len(answer)))

    def test_answer_with_only_the_new_folder(self):
        self.sim.admin("POST", "config", {"directory_post_answer": "new"})
        answer = self.create("Zażalenia")
        self.assertEqual([(d["name"], d["label"], d["type"]) for d in answer], [("Zażalenia", "ZAZALENIA", "defined")])
        self.assertIn(answer[0], self.directories())

    def test_a_new_folder_takes_letters(self):
        label = self.create("Pisma z ZUS", address=PERSON)[-1]["label"]
        inbox = self.call("GET", "messages", query="label=INBOX&limit=1", address=PERSON)["messages"]
        mid = inbox[0]["messageMetadata"]["messageId"]
        self.call("PATCH", "messages/%s/message_control_data" % mid,
                  [{"op": "add", "path": "labels", "value": [label]}], address=PERSON)
        self.assertEqual((self.folder(label, PERSON)["total"], self.folder("INBOX", PERSON)["total"]),
                         (1, len(self.sim.admin("GET", "messages?address=%s&label=INBOX" % PERSON))))

    # --- renaming ----------------------------------------------------------------------

    def test_rename(self):
        faktury = next(d for d in self.directories() if d["label"] == "FAKTURY")
        held = self.folder("FAKTURY")["total"]
        cases = [
            ("a new name", "Faktury i rachunki 2026", 200),
            ("its own name in other letters' case", "FAKTURY I RACHUNKI 2026", 200),
            ("thirty characters", "ą" * 30, 200),
            ("thirty-one", "ą" * 31, 400),
            ("another folder's name", "sprawy sądowe", 400),
            ("a predefined name", "Odebrane", 400),
            ("empty", " ", 400),
        ]
        for case, name, status in cases:
            with self.subTest(case):
                before = self.directories()
                answer = self.call("PATCH", "directories/" + faktury["directoryId"], {"newDirectoryName": name},
                                   expect=status)
                if status == 400:
                    self.assertEqual(answer[0]["error"], "UAAPI9040")
                    self.assertEqual(self.directories(), before)
                    continue
                self.assertIsNone(answer, "an empty body")
                renamed = next(d for d in self.directories() if d["directoryId"] == faktury["directoryId"])
                self.assertEqual((renamed["name"], renamed["label"]), (name, "FAKTURY"))
                self.assertEqual(self.folder("FAKTURY")["total"], held)
        self.assertEqual(self.call("PATCH", "directories/1", {"newDirectoryName": "Poczta"}, expect=400)[0]["error"],
                         "UAAPI9041")
        self.call("PATCH", "directories/999", {"newDirectoryName": "Poczta"}, expect=404)
        self.sim.admin("POST", "config", {"unknown_id_status": 400})
        self.call("DELETE", "directories/999", expect=400)

    # --- deleting ----------------------------------------------------------------------

    def prepare_folder(self):
        """A new folder holding an incoming and a sent letter, and a letter that went from it to the trash."""
        directory_id = self.create("Do usunięcia", "DO_USUNIECIA")[-1]["directoryId"]
        incoming = [m["messageMetadata"]["messageId"]
                    for m in self.call("GET", "messages", query="label=INBOX&opened=true&limit=2")["messages"]]
        sent = self.call("GET", "messages", query="label=SENT&limit=1")["messages"][0]["messageMetadata"]["messageId"]
        self.move(incoming + [sent], "DO_USUNIECIA")
        self.move(incoming[1:], "TRASH")
        return directory_id, incoming[0], sent, incoming[1]

    def test_deleted_folders_letters(self):
        cases = [
            ("inbox", ("INBOX", "SENT")),
            ("trash", ("TRASH", "TRASH")),
        ]
        for mode, (incoming_to, sent_to) in cases:
            with self.subTest(mode):
                self.setUp()
                self.sim.admin("POST", "config", {"deleted_folder_messages": mode})
                directory_id, incoming, sent, trashed = self.prepare_folder()
                self.assertIsNone(self.call("DELETE", "directories/" + directory_id))
                self.assertNotIn("DO_USUNIECIA", [d["label"] for d in self.directories()])
                self.assertEqual((self.located(incoming), self.located(sent), self.located(trashed)),
                                 (incoming_to, sent_to, "TRASH"))
                self.assertCountsMatch()
                # a folder of the same label made anew is another folder
                again = self.create("Do usunięcia", "DO_USUNIECIA")[-1]
                self.assertNotEqual(again["directoryId"], directory_id)
                self.move([trashed], "TRASH", op="remove")
                self.assertEqual(self.located(trashed), "INBOX", "restored to its own side, not the new folder")
                if mode == "trash":
                    self.move([sent], "TRASH", op="remove")
                    self.assertEqual(self.located(sent), "SENT")
                self.assertCountsMatch()

    def test_a_gone_folder_takes_nothing(self):
        directory_id, incoming, _, _ = self.prepare_folder()
        self.call("DELETE", "directories/" + directory_id)
        self.assertEqual(self.move([incoming], "DO_USUNIECIA", expect=400)[0]["error"], "UAAPI9010")
        self.assertEqual(self.call("GET", "messages", query="label=DO_USUNIECIA")["total"], 0)
        self.call("DELETE", "directories/" + directory_id, expect=404)
        self.call("PATCH", "directories/" + directory_id, {"newDirectoryName": "Znowu"}, expect=404)

    def test_a_folder_with_letters_may_be_refused(self):
        self.sim.admin("POST", "config", {"deleted_folder_messages": "refuse"})
        directory_id, incoming, sent, trashed = self.prepare_folder()
        answer = self.call("DELETE", "directories/" + directory_id, expect=400)
        self.assertEqual(answer[0]["error"], "UAAPI9042")
        self.assertEqual(self.located(incoming), "DO_USUNIECIA")
        self.move([incoming], "INBOX")
        self.move([sent], "TRASH")
        self.call("DELETE", "directories/" + directory_id)  # what only came from it does not hold it back
        self.assertEqual(self.located(trashed), "TRASH")
        self.assertCountsMatch()

    def test_predefined_folders_stay(self):
        for directory in self.directories()[:5]:
            with self.subTest(directory["label"]):
                answer = self.call("DELETE", "directories/" + directory["directoryId"], expect=400)
                self.assertEqual(answer[0]["error"], "UAAPI9041")
        self.assertEqual([d["label"] for d in self.directories()][:5], PREDEFINED)

    def test_admin_removal_follows_the_same_rules(self):
        faktury = self.folder("FAKTURY")
        self.sim.admin("DELETE", "folders", {"address": LAW_OFFICE, "label": "FAKTURY"}, expect=409)
        self.sim.admin("POST", "folders", {"address": LAW_OFFICE, "name": "Pusty", "label": "PUSTY"})
        self.sim.admin("DELETE", "folders", {"address": LAW_OFFICE, "label": "PUSTY"})
        self.assertEqual(self.folder("FAKTURY"), faktury)
        self.assertIsNone(self.folder("PUSTY"))

    def test_requests_are_logged(self):
        self.sim.admin("DELETE", "requests")
        directory_id = self.create("Log")[-1]["directoryId"]
        self.call("PATCH", "directories/" + directory_id, {"newDirectoryName": "Log 2"})
        self.call("DELETE", "directories/" + directory_id)
        log = [(e["method"], e["path"].split("/", 4)[-1], e["status"]) for e in self.sim.admin("GET", "requests")]
        self.assertEqual(log, [("POST", "directories", 200), ("PATCH", "directories/" + directory_id, 200),
                               ("DELETE", "directories/" + directory_id, 200)])


if __name__ == "__main__":
    unittest.main()
