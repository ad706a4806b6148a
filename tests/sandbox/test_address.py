"""The address check pair, as the client computes it."""

import subprocess
import unittest

from simharness import PYTHON, SIM  # also puts the simulator on the import path

from edsim import addresses, seed


class AddressCheckTest(unittest.TestCase):
    def test_table(self):
        cases = [
            ("AE:PL-12345-67890-ABCDE-25", True),   # S = 335 - 80235 = -79900, digit sum 25
            ("AE:PL-12345-67890-ABCDE-24", False),
            ("AE:PL-12345-67890-ABCDE-52", False),
            ("AE:PL-12345-67890-abcde-25", False),
            ("AE:PL-1234-567890-ABCDE-25", False),
            ("AE:PL-12345-67890-ABCDE-025", False),
            ("AE:PL-12345-67890-ABCDE-25 ", False),
            ("PL-12345-67890-ABCDE-25", False),
            ("AE:PL-00000-00000-AAAAA-10", True),   # S = 325, digit sum 10
            ("AE:PL-99999-99999-ZZZZZ-36", True),   # S = 450 - 199998 = -199548, digit sum 36
            ("", False),
        ]
        for address, valid in cases:
            with self.subTest(address=address):
                self.assertEqual(addresses.is_valid(address), valid)
                self.assertEqual(addresses.why_invalid(address) == "", valid)

    def test_make_address_round_trip(self):
        for groups in [(12345, 67890, "ABCDE"), (0, 0, "ZZZZZ"), (99999, 99999, "AAAAA"), (51234, 98765, "KANCL")]:
            with self.subTest(groups=groups):
                address = addresses.make_address(*groups)
                self.assertTrue(addresses.is_valid(address), address)
        self.assertEqual(addresses.make_address(12345, 67890, "ABCDE"), "AE:PL-12345-67890-ABCDE-25")

    def test_seed_addresses_pass(self):
        senders = [v["eDeliveryAddress"] for v in vars(seed).values()
                   if isinstance(v, dict) and "eDeliveryAddress" in v]
        for address in [a for a, _ in seed.DEMO_MAILBOXES] + senders:
            with self.subTest(address=address):
                self.assertTrue(addresses.is_valid(address))

    def test_command(self):
        for address, code in (("AE:PL-12345-67890-ABCDE-25", 0), ("AE:PL-12345-67890-ABCDE-26", 1)):
            with self.subTest(address=address):
                run = subprocess.run([PYTHON, SIM, "check-address", address], capture_output=True, text=True)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
