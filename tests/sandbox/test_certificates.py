"""The server certificates a client must refuse: expired, and issued for another host."""

import datetime
import os
import socket
import ssl
import subprocess
import tempfile
import unittest

from cryptography import x509

from simharness import PYTHON, SIM, Simulator


class ServerCertificateTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="edsim-cert-")
        self.state = os.path.join(self.tmp.name, "state")

    def tearDown(self):
        self.tmp.cleanup()

    def handshake(self, sim, host="localhost"):
        ctx = ssl.create_default_context(cafile=sim.ca)
        with socket.create_connection(("127.0.0.1", sim.https_port), timeout=10) as raw:
            with ctx.wrap_socket(raw, server_hostname=host) as tls:
                return x509.load_der_x509_certificate(tls.getpeercert(binary_form=True))

    def test_each_certificate_gives_one_reason_to_refuse(self):
        # The same state folder, so the same CA, for all three: only the certificate differs.
        cases = (("valid", None), ("expired", "certificate has expired"), ("wrong-host", "Hostname mismatch"))
        for kind, reason in cases:
            with self.subTest(kind=kind):
                sim = Simulator("--empty", "--certificate", kind, state_dir=self.state)
                try:
                    if reason is None:
                        cert = self.handshake(sim)
                        self.assertGreater(cert.not_valid_after, datetime.datetime.utcnow())
                        continue
                    with self.assertRaises(ssl.SSLCertVerificationError) as refused:
                        self.handshake(sim)
                    self.assertIn(reason, str(refused.exception))
                    # Without the host check the chain itself is fine for the wrong host.
                    if kind == "wrong-host":
                        ctx = ssl.create_default_context(cafile=sim.ca)
                        ctx.check_hostname = False
                        with socket.create_connection(("127.0.0.1", sim.https_port), timeout=10) as raw:
                            with ctx.wrap_socket(raw) as tls:
                                self.assertTrue(tls.version().startswith("TLS"))
                    # A refused handshake never reaches the HTTP layer: nothing is logged.
                    log = os.path.join(self.state, "requests.log")
                    self.assertFalse(os.path.exists(log) and os.path.getsize(log) > 0)
                finally:
                    sim.close()

    def test_unknown_choice_is_refused(self):
        run = subprocess.run([PYTHON, SIM, "serve", "--state-dir", self.state, "--certificate", "self-signed"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--certificate", run.stderr)


if __name__ == "__main__":
    unittest.main()
