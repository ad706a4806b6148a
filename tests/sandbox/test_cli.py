"""The command line contract that the program's tests rely on."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

from simharness import PYTHON, READY_RE, SIM, Simulator, csr_pem, rsa_key

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

from edsim import registry
from edsim.seed import DEMO_MAILBOXES

NEW_ADDRESS = "AE:PL-12345-67890-ABCDE-25"


def der_csr(key):
    return (x509.CertificateSigningRequestBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "x")]))
            .sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER))


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="edsim-cli-")
        self.state = os.path.join(self.tmp.name, "state")

    def tearDown(self):
        self.tmp.cleanup()

    def register(self, csr_bytes, address=NEW_ADDRESS, sysname="Skrytex"):
        path = os.path.join(self.tmp.name, "request.csr")
        with open(path, "wb") as f:
            f.write(csr_bytes)
        return subprocess.run([PYTHON, SIM, "register", "--state-dir", self.state, "--address", address,
                               "--sysname", sysname, "--csr", path], capture_output=True, text=True)

    def test_register_checks_request_and_address(self):
        tampered = bytearray(der_csr(rsa_key()))
        tampered[-1] ^= 0x01
        cases = [
            ("PEM request", csr_pem(rsa_key()).encode(), NEW_ADDRESS, ""),
            ("DER request", der_csr(rsa_key()), NEW_ADDRESS, ""),
            ("not a request", b"-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n-----END CERTIFICATE REQUEST-----\n",
             NEW_ADDRESS, "PKCS #10"),
            ("broken signature", bytes(tampered), NEW_ADDRESS, "signature"),
            ("EC key", der_csr(ec.generate_private_key(ec.SECP256R1())), NEW_ADDRESS, "RSA"),
            ("short RSA key", der_csr(rsa.generate_private_key(public_exponent=65537, key_size=1024)), NEW_ADDRESS,
             "2048"),
            ("bad check pair", csr_pem(rsa_key()).encode(), "AE:PL-12345-67890-ABCDE-26", "check pair"),
            ("bad form", csr_pem(rsa_key()).encode(), "AE:PL-1", "form"),
            ("empty system name", csr_pem(rsa_key()).encode(), NEW_ADDRESS, "empty"),
        ]
        for name, data, address, text in cases:
            with self.subTest(name):
                sysname = "" if name == "empty system name" else "Skrytex"
                if not text:
                    registry.register(self.state, address, sysname, data)
                    continue
                with self.assertRaises(registry.RegistrationError) as caught:
                    registry.register(self.state, address, sysname, data)
                self.assertIn(text, str(caught.exception))
        with open(os.path.join(self.state, "registrations.json"), encoding="utf-8") as f:
            systems = json.load(f)["systems"]
        self.assertEqual([s["system_id"] for s in systems], [NEW_ADDRESS + ".SYSTEM.SKRYTEX"])

    def test_register_command(self):
        cases = [
            ("good", csr_pem(rsa_key()).encode(), NEW_ADDRESS, 0, "", "registered " + NEW_ADDRESS),
            ("bad request", b"garbage", NEW_ADDRESS, 1, "register: not a PKCS #10", ""),
            ("bad address", csr_pem(rsa_key()).encode(), "AE:PL-12345-67890-ABCDE-26", 1, "register: address", ""),
        ]
        for name, data, address, code, err, out in cases:
            with self.subTest(name):
                run = self.register(data, address)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertIn(err, run.stderr)
                self.assertIn(out, run.stdout)

    def test_running_server_sees_a_registration_and_creates_the_mailbox(self):
        sim = Simulator("--empty", state_dir=self.state)
        try:
            self.assertEqual(sim.admin("GET", "state")["mailboxes"], [])
            self.assertEqual(self.register(csr_pem(rsa_key()).encode()).returncode, 0)
            token = sim.token(NEW_ADDRESS, "Skrytex")
            folders = sim.api_json("GET", NEW_ADDRESS, "numberMessages", token)
            self.assertEqual([(f["label"], f["total"]) for f in folders],
                             [(label, 0) for label in ("INBOX", "SENT", "DRAFTS", "OUTBOX", "TRASH")])
        finally:
            sim.close()

    def test_start_stop_and_restart(self):
        sim = Simulator("--demo", state_dir=self.state)
        try:
            self.assertRegex(sim.ready_line, READY_RE)
            self.assertEqual(sim.ca, os.path.join(os.path.realpath(self.state), "ca.pem"))
            with open(os.path.join(self.state, "ports.json"), encoding="utf-8") as f:
                ports = json.load(f)
            self.assertEqual((ports["https_port"], ports["sntp_port"], ports["ca"]),
                             (sim.https_port, sim.sntp_port, sim.ca))
            with open(sim.ca, "rb") as f:
                first_ca = f.read()
            self.assertEqual(sim.stop(), 0)
            sim.start()
            with open(sim.ca, "rb") as f:
                self.assertEqual(f.read(), first_ca, "a restart keeps the CA the client trusts")
            self.assertEqual(sim.admin("GET", "config")["page_size"], 20)
        finally:
            sim.close()

    def test_answer_form_options(self):
        options = ["--busy-form", "array", "--drafts-label", "DRAFT", "--days-to-receive-form", "string",
                   "--timestamp-form", "offset", "--null-members", "--base64-wrap", "--inline-limit", "15000000",
                   "--folder-names", "polish"]
        expected = {"busy_form": "array", "drafts_label": "DRAFT", "days_to_receive_form": "string",
                    "timestamp_form": "offset", "null_members": True, "base64_wrap": True,
                    "inline_limit": 15000000, "folder_names": "polish"}
        sim = Simulator("--empty", *options, state_dir=self.state)
        try:
            config = sim.admin("GET", "config")
            self.assertEqual({k: config[k] for k in expected}, expected)
            sim.admin("POST", "reset")
            self.assertEqual(sim.admin("GET", "config")["busy_form"], "array", "a reset keeps the settings")
        finally:
            sim.close()
        run = subprocess.run([PYTHON, SIM, "serve", "--state-dir", self.state, "--inline-limit", "-1"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn("inline_limit", run.stderr)

    def test_certificate_names(self):
        sim = Simulator("--empty", state_dir=self.state)
        try:
            for host, ok in (("localhost", True), ("127.0.0.1", True), ("localhost.localdomain", False)):
                with self.subTest(host=host):
                    ctx = ssl.create_default_context(cafile=sim.ca)
                    with socket.create_connection(("127.0.0.1", sim.https_port), timeout=10) as raw:
                        if ok:
                            with ctx.wrap_socket(raw, server_hostname=host) as tls:
                                self.assertTrue(tls.version().startswith("TLS"))
                        else:
                            with self.assertRaises(ssl.SSLCertVerificationError):
                                ctx.wrap_socket(raw, server_hostname=host)
            if shutil.which("openssl"):
                run = subprocess.run(["openssl", "verify", "-CAfile", sim.ca, os.path.join(self.state, "server.pem")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                text = subprocess.run(["openssl", "x509", "-noout", "-text", "-in", os.path.join(self.state, "server.pem")],
                                      capture_output=True, text=True).stdout
                self.assertIn("DNS:localhost", text)
                self.assertIn("IP Address:127.0.0.1", text)
                self.assertIn("sha256", text.lower())
        finally:
            sim.close()

    def test_help_documents_the_demo_mailboxes(self):
        run = subprocess.run([PYTHON, SIM, "serve", "--help"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        for address, _ in DEMO_MAILBOXES:
            self.assertIn(address, run.stdout)
        for option in ("--state-dir", "--https-port", "--sntp-port", "--clock-offset", "--page-size",
                       "--expires-in", "--demo", "--empty", "READY"):
            self.assertIn(option, run.stdout)
        readme = os.path.join(os.path.dirname(SIM), "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        for address, _ in DEMO_MAILBOXES:
            self.assertIn(address, text)


if __name__ == "__main__":
    unittest.main()
