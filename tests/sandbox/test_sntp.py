"""The time server answers on the service clock."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from simharness import Simulator

from edsim.clock import from_ntp_timestamp, ntp_timestamp

OFFSET = 120.0


def query(port, version=4, mode=3, timeout=2.0):
    """One SNTP exchange; returns (reply bytes, our transmit timestamp bytes) or (None, ...) on silence."""
    sent = ntp_timestamp(time.time())
    packet = bytes([(version << 3) | mode, 0, 6, 0xEC]) + bytes(36) + sent
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(packet, ("127.0.0.1", port))
        try:
            return s.recvfrom(512)[0], sent
        except socket.timeout:
            return None, sent


class SntpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--empty", "--clock-offset", str(OFFSET))

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def setUp(self):
        self.sim.admin("POST", "config", {"clock_offset": OFFSET, "sntp_silent": False})

    def test_reply_fields(self):
        for version in (1, 3, 4):
            with self.subTest(version=version):
                reply, sent = query(self.sim.sntp_port, version)
                self.assertEqual(len(reply), 48)
                li_vn_mode, stratum, poll = reply[0], reply[1], reply[2]
                self.assertEqual((li_vn_mode >> 6, (li_vn_mode >> 3) & 7, li_vn_mode & 7), (0, version, 4))
                self.assertEqual((stratum, poll), (2, 6))
                self.assertEqual(reply[24:32], sent, "originate = the client's transmit time")
                received, transmitted = from_ntp_timestamp(reply[32:40]), from_ntp_timestamp(reply[40:48])
                self.assertLessEqual(received, transmitted)
                self.assertAlmostEqual(transmitted - time.time(), OFFSET, delta=2.0)

    def test_offset_follows_the_setting(self):
        for offset in (-3600.0, 0.0, 86400.0):
            with self.subTest(offset=offset):
                self.sim.admin("POST", "config", {"clock_offset": offset})
                reply, _ = query(self.sim.sntp_port)
                self.assertAlmostEqual(from_ntp_timestamp(reply[40:48]) - time.time(), offset, delta=2.0)

    def test_ignores_what_is_not_a_client_request(self):
        for mode in (1, 4, 5):
            with self.subTest(mode=mode):
                self.assertIsNone(query(self.sim.sntp_port, mode=mode, timeout=0.3)[0])

    def test_silent(self):
        self.sim.admin("POST", "config", {"sntp_silent": True})
        self.assertIsNone(query(self.sim.sntp_port, timeout=0.5)[0])
        self.sim.admin("POST", "config", {"sntp_silent": False})
        self.assertIsNotNone(query(self.sim.sntp_port)[0])

    @unittest.skipUnless(shutil.which("chronyd") or os.path.exists("/usr/sbin/chronyd"), "chrony not installed")
    def test_independent_client_measures_the_offset(self):
        chronyd = shutil.which("chronyd") or "/usr/sbin/chronyd"
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run(
                [chronyd, "-Q", "-u", "root", "-f", "/dev/null",
                 "server 127.0.0.1 port %d iburst maxsamples 1" % self.sim.sntp_port,
                 "pidfile %s/chronyd.pid" % tmp, "cmdport 0"],
                capture_output=True, text=True, timeout=30)
        m = re.search(r"System clock wrong by (-?[0-9.]+) seconds", out.stdout + out.stderr)
        self.assertIsNotNone(m, out.stdout + out.stderr)
        self.assertAlmostEqual(float(m.group(1)), OFFSET, delta=2.0)


if __name__ == "__main__":
    unittest.main()
