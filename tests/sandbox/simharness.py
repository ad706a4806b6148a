"""Starts the simulator as a separate process and talks to it over real TLS."""

import base64
import http.client
import json
import os
import re
import select
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SANDBOX = os.path.join(REPO, "tools", "sandbox")
SIM = os.path.join(SANDBOX, "edelivery_sim.py")
PYTHON = "/usr/bin/python3"
if SANDBOX not in sys.path:
    sys.path.insert(0, SANDBOX)

import jwt  # noqa: E402  (python3-jwt)
from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402
from cryptography.x509.oid import NameOID  # noqa: E402

READY_RE = re.compile(r"^READY https_port=(\d+) sntp_port=(\d+) ca=(/.+)$")
TOKEN_PATH = "/auth/realms/EDOR/protocol/openid-connect/token"
ASSERTION_TYPE = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"

_keys = []


def rsa_key():
    """Key generation is the slow part of these tests, so keys are reused."""
    if not _keys:
        _keys.extend(rsa.generate_private_key(public_exponent=65537, key_size=2048) for _ in range(2))
    return _keys[0]


def other_rsa_key():
    rsa_key()
    return _keys[1]


def csr_pem(key, common_name="Skrytex") -> str:
    csr = (x509.CertificateSigningRequestBuilder()
           .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)]))
           .sign(key, hashes.SHA256()))
    return csr.public_bytes(serialization.Encoding.PEM).decode("ascii")


def key_pem(key) -> bytes:
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def letter(sender, recipients, subject="Pismo w sprawie", text="Treść pisma.", shipping="electronic",
           attachments=(), **metadata):
    """A Message body as a client sends it: recipients by address, attachments as file_entry() gives them."""
    meta = {"from": {"eDeliveryAddress": sender}, "to": [{"eDeliveryAddress": a} for a in recipients],
            "subject": subject, "shippingService": shipping}
    meta.update(metadata)
    return {"messageMetadata": meta, "textBody": text, "attachments": list(attachments)}


def file_entry(data: bytes, filename="plik.bin", order=1, wrap=False, content_type="application/octet-stream"):
    """An inline attachment; `wrap`: Base64 in CR LF lines of 76, as Java's MIME encoder writes it."""
    text = base64.b64encode(data).decode("ascii")
    if wrap:
        text = "\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))
    return {"order": order, "file": {"fileMetadata": {"fileId": str(uuid.uuid4()).upper(), "filename": filename,
                                                      "contentType": content_type, "size": len(data)},
                                     "file": text}}


def multipart(fields: dict, file_data=None, boundary="----SkrytexGranica7MA4YWxk"):
    """(body, Content-Type) of a multipart/form-data upload: text fields, then the `file` part."""
    out = []
    for name, value in fields.items():
        out.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n" % (boundary, name)).encode()
                   + value.encode("utf-8") + b"\r\n")
    if file_data is not None:
        out.append(("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"blob\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n" % boundary).encode() + file_data + b"\r\n")
    out.append(("--%s--\r\n" % boundary).encode())
    return b"".join(out), "multipart/form-data; boundary=" + boundary


def system_id(address, sysname):
    return "%s.SYSTEM.%s" % (address, "".join(c.upper() if "a" <= c <= "z" else c for c in sysname))


class Simulator:
    def __init__(self, *args, state_dir=None):
        self._tmp = None
        if state_dir is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="edsim-test-")
            state_dir = self._tmp.name
        self.state_dir = state_dir
        self.args = list(args)
        self.start()

    def start(self):
        self.proc = subprocess.Popen([PYTHON, SIM, "serve", "--state-dir", self.state_dir] + self.args,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        line = ""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], deadline - time.monotonic())
            if ready:
                line = self.proc.stdout.readline()
                break
        m = READY_RE.match(line.rstrip("\n"))
        if not m:
            self.proc.kill()
            raise RuntimeError("simulator did not start: %r %s" % (line, self.proc.stderr.read()))
        self.ready_line = line.rstrip("\n")
        self.https_port, self.sntp_port, self.ca = int(m.group(1)), int(m.group(2)), m.group(3)
        self.tls = ssl.create_default_context(cafile=self.ca)

    def stop(self):
        """SIGTERM and wait; returns the exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def close(self):
        self.stop()
        if self._tmp:
            self._tmp.cleanup()

    # --- HTTP ---------------------------------------------------------------

    def connection(self, host="localhost", timeout=30):
        return http.client.HTTPSConnection(host, self.https_port, context=self.tls, timeout=timeout)

    def request(self, method, path, body=None, headers=None, host="localhost", conn=None):
        """Returns (status, reason, headers, body bytes)."""
        own = conn is None
        conn = conn or self.connection(host)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode("utf-8")
                headers = dict(headers or {}, **{"Content-Type": "application/json"})
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, resp.reason, resp.headers, data
        finally:
            if own:
                conn.close()

    def admin(self, method, name, obj=None, expect=200):
        status, reason, _, data = self.request(method, "/admin/" + name, obj)
        if expect is not None and status != expect:
            raise AssertionError("admin %s %s: %d %s" % (method, name, status, data[:500]))
        return json.loads(data) if data else None

    # --- identity -----------------------------------------------------------

    def realm(self, host="localhost"):
        return "https://%s:%d/auth/realms/EDOR" % (host, self.https_port)

    def register(self, address, sysname, key=None):
        return self.admin("POST", "register", {"address": address, "sysname": sysname,
                                               "csr": csr_pem(key or rsa_key())})

    def assertion(self, address, sysname, key=None, now=None, header_alg="RS256", **claims):
        t = int(now if now is not None else time.time()) - 1
        sid = system_id(address, sysname)
        payload = {"aud": self.realm(), "exp": t + 600, "iat": t, "iss": sid, "jti": str(uuid.uuid4()).upper(),
                   "nbf": t, "sub": sid}
        for k, v in claims.items():
            if v is None:
                payload.pop(k, None)
            else:
                payload[k] = v
        if header_alg == "HS256":
            return jwt.encode(payload, "a-shared-secret", algorithm="HS256")
        return jwt.encode(payload, key or rsa_key(), algorithm="RS256")

    def token_request(self, assertion, hint, grant_type="client_credentials", assertion_type=ASSERTION_TYPE):
        from urllib.parse import urlencode, quote
        fields = [("client_assertion_type", assertion_type), ("grant_type", grant_type),
                  ("client_assertion", assertion)]
        path = TOKEN_PATH + ("?login_hint=" + quote(hint, safe="") if hint is not None else "")
        status, _, _, data = self.request("POST", path, urlencode(fields).encode("ascii"),
                                          {"Content-Type": "application/x-www-form-urlencoded"})
        try:
            return status, json.loads(data)
        except ValueError:
            return status, data

    def token(self, address, sysname, key=None):
        status, answer = self.token_request(self.assertion(address, sysname, key), address)
        if status != 200:
            raise AssertionError("token refused: %s" % answer)
        return answer["access_token"]

    def api(self, method, address, resource, token, body=None, query="", conn=None):
        path = "/api/v3/%s/%s" % (address, resource) + ("?" + query if query else "")
        headers = {"Authorization": "Bearer " + token} if token is not None else {}
        return self.request(method, path, body, headers, conn=conn)

    def search(self, operation, token, body):
        """POST /api/se/v4/search/<operation>; returns (status, JSON answer)."""
        headers = {"Authorization": "Bearer " + token} if token is not None else {}
        status, _, _, data = self.request("POST", "/api/se/v4/search/" + operation, body, headers)
        return status, json.loads(data)

    def api_json(self, method, address, resource, token, body=None, query="", expect=200):
        status, _, _, data = self.api(method, address, resource, token, body, query)
        if status != expect:
            raise AssertionError("%s %s: %d %s" % (method, resource, status, data[:500]))
        return json.loads(data)


class DemoSimulatorTest(unittest.TestCase):
    """A simulator with its demo data for the whole class: the MAILBOXES registered under
    SYSNAME, a token of each in `tokens`."""
    SYSNAME = "Skrytex"
    MAILBOXES = ()

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--demo")
        for address in cls.MAILBOXES:
            cls.sim.register(address, cls.SYSNAME)
        cls.tokens = {a: cls.sim.token(a, cls.SYSNAME) for a in cls.MAILBOXES}

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()
