#!/usr/bin/python3
"""SMTP server on loopback for the program's tests and the sandbox.

aiosmtpd with STARTTLS and implicit TLS on a test CA, the AUTH mechanisms the
program speaks, a log of the commands received, and faults (an answer, a dropped
connection, silence) injected at a chosen step. Run with /usr/bin/python3 (it needs
Debian's python3-aiosmtpd and python3-cryptography). See README.md beside it."""

import argparse
import asyncio
import base64
import binascii
import datetime
import hashlib
import hmac
import ipaddress
import json
import logging
import os
import secrets
import signal
import ssl
import struct
import sys
import threading
import time

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

STEPS = ("CONNECT", "HELO", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "DATA-END", "QUIT")
MECHANISMS = ("PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1", "SCRAM-SHA-1", "SCRAM-SHA-256", "NTLM", "XOAUTH2",
              "OAUTHBEARER")
CERTIFICATES = ("good", "wronghost", "unknownca")
STALL_SECONDS = 3600
HOSTNAME = "peer.localhost"

DEFAULTS = {
    "users": {"jan": "tajne-haslo-123"},
    "mechanisms": ["PLAIN", "LOGIN", "CRAM-MD5"],
    "starttls": True,           # offer STARTTLS on the plain listener
    "auth_over_plain": False,   # offer AUTH before STARTTLS on the plain listener
    "auth_required": False,     # refuse MAIL before a successful AUTH
    "cert": "good",             # which certificate the server shows
    "faults": [],
}


class PeerState:
    """Configuration and log shared by the server's loop and the control thread."""

    def __init__(self, defaults, mail_dir=None):
        self._defaults = defaults
        self._lock = threading.Lock()
        self.mail_dir = mail_dir
        self.reset()

    def reset(self):
        with self._lock:
            self._config = json.loads(json.dumps(self._defaults))
            self._steps, self._auth, self._messages = [], [], []
            self._connections = 0

    def clear(self):
        with self._lock:
            self._steps, self._auth, self._messages = [], [], []

    def configure(self, values):
        for key, value in values.items():
            if key not in DEFAULTS:
                raise ValueError("unknown setting %r" % key)
            if key == "mechanisms" and not set(value) <= set(MECHANISMS):
                raise ValueError("unknown mechanism in %r" % (value,))
            if key == "cert" and value not in CERTIFICATES:
                raise ValueError("unknown certificate %r" % value)
            if key == "faults":
                for rule in value:
                    if rule.get("step") not in STEPS:
                        raise ValueError("unknown step in %r" % (rule,))
                    if rule.get("action", "reply") not in ("reply", "drop", "stall"):
                        raise ValueError("unknown action in %r" % (rule,))
                    if rule.get("action", "reply") == "reply" and not rule.get("reply"):
                        raise ValueError("a reply fault needs its reply: %r" % (rule,))
        with self._lock:
            self._config.update(json.loads(json.dumps(values)))

    def config(self, key):
        with self._lock:
            return self._config[key]

    def new_connection(self):
        with self._lock:
            self._connections += 1
            return self._connections

    def record_step(self, entry):
        with self._lock:
            self._steps.append(entry)

    def record_auth(self, entry):
        with self._lock:
            self._auth.append(entry)

    def record_message(self, entry):
        with self._lock:
            self._messages.append(entry)

    def log(self):
        with self._lock:
            return {"steps": list(self._steps), "auth": list(self._auth), "messages": list(self._messages)}

    def fault(self, step, occurrence):
        """The rule for the occurrence-th time (from 1) this step comes in one connection."""
        with self._lock:
            for rule in self._config["faults"]:
                if rule["step"] == step and rule.get("nth", 0) in (0, occurrence):
                    return dict(rule)
        return None


def _b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def _sasl_name(text: str) -> str:
    return text.replace("=2C", ",").replace("=3D", "=")


class PeerSMTP(SMTP):
    """One connection. Every command passes _step(), which logs it and plays its fault."""

    def __init__(self, handler, state, implicit_tls, **kwargs):
        self.peer_state = state
        self.implicit_tls = implicit_tls
        self.connection_id = state.new_connection()
        self._occurrences = {}
        super().__init__(handler, **kwargs)

    def encrypted(self):
        return self.implicit_tls or self._tls_protocol is not None

    def log_step(self, step, arg=None):
        """Logs the step; returns its fault rule, if any."""
        count = self._occurrences[step] = self._occurrences.get(step, 0) + 1
        self.peer_state.record_step({"conn": self.connection_id, "step": step, "arg": arg, "tls": self.encrypted()})
        return self.peer_state.fault(step, count)

    async def play(self, rule):
        action = rule.get("action", "reply")
        if action == "reply":
            await self.push(rule["reply"])
            if rule.get("close"):
                self.transport.close()
        elif action == "drop":
            self.transport.close()
        else:
            await asyncio.sleep(rule.get("seconds", STALL_SECONDS))

    async def _step(self, step, arg=None):
        rule = self.log_step(step, arg)
        if rule is None:
            return False
        await self.play(rule)
        return True

    async def _handle_client(self):
        rule = self.log_step("CONNECT")
        if rule is not None:
            await self.play(rule)
            if self.transport is not None:
                self.transport.close()
            return
        await super()._handle_client()

    async def smtp_HELO(self, arg):
        if not await self._step("HELO", arg):
            await super().smtp_HELO(arg)

    async def smtp_EHLO(self, arg):
        if not await self._step("EHLO", arg):
            await super().smtp_EHLO(arg)

    async def smtp_STARTTLS(self, arg):
        if not await self._step("STARTTLS", arg):
            await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        # The mechanism only: what follows it is a credential.
        if not await self._step("AUTH", (arg or "").split(" ")[0]):
            await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        if not await self._step("MAIL", arg):
            await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        if not await self._step("RCPT", arg):
            await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        if not await self._step("DATA", arg):
            await super().smtp_DATA(arg)

    async def smtp_QUIT(self, arg):
        if not await self._step("QUIT", arg):
            await super().smtp_QUIT(arg)

    # Authentication. PLAIN and LOGIN are aiosmtpd's own and reach authenticate() below;
    # the others are checked here against the same users.

    def outcome(self, mechanism, user, success, detail=None):
        entry = {"conn": self.connection_id, "mechanism": mechanism, "user": user, "success": success,
                 "tls": self.encrypted()}
        if detail:
            entry["detail"] = detail
        self.peer_state.record_auth(entry)
        if success:
            return AuthResult(success=True, handled=False, auth_data=LoginPassword(user.encode(), b""))
        # handled=False makes the server answer 535 itself.
        return AuthResult(success=False, handled=False)

    def password_of(self, user):
        return self.peer_state.config("users").get(user)

    async def _first_response(self, args):
        if len(args) > 1:
            try:
                return base64.b64decode(args[1], validate=True)
            except binascii.Error:
                await self.push("501 5.5.2 Can't decode base64")
                return MISSING
        return await self.challenge_auth("")

    async def _cram(self, mechanism, digest):
        challenge = "<%s.%d@%s>" % (secrets.token_hex(8), int(time.time()), HOSTNAME)
        answer = await self.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, mac = answer.decode("utf-8", "replace").rpartition(" ")
        password = self.password_of(user)
        expected = hmac.new(password.encode(), challenge.encode(), digest).hexdigest() if password else ""
        return self.outcome(mechanism, user, bool(password) and hmac.compare_digest(expected, mac))

    async def auth_CRAM__MD5(self, _, args):
        return await self._cram("CRAM-MD5", hashlib.md5)

    async def auth_CRAM__SHA1(self, _, args):
        return await self._cram("CRAM-SHA1", hashlib.sha1)

    async def _scram(self, mechanism, hash_name, args):
        """RFC 5802 without channel binding."""
        first = await self._first_response(args)
        if first is MISSING:
            return AuthResult(success=False, handled=True)
        try:
            flag, _authzid, bare = first.decode().split(",", 2)
            attrs = dict(item.split("=", 1) for item in bare.split(","))
            user, client_nonce = _sasl_name(attrs["n"]), attrs["r"]
        except (ValueError, KeyError, UnicodeDecodeError):
            return self.outcome(mechanism, "", False, "malformed client-first-message")
        if flag not in ("n", "y"):
            return self.outcome(mechanism, user, False, "channel binding not offered")
        password = self.password_of(user) or secrets.token_hex(8)
        salt, iterations = secrets.token_bytes(16), 4096
        nonce = client_nonce + secrets.token_urlsafe(18)
        server_first = "r=%s,s=%s,i=%d" % (nonce, _b64(salt), iterations)
        final = await self.challenge_auth(server_first)
        if final is MISSING:
            return AuthResult(success=False, handled=True)
        try:
            without_proof, _, proof = final.decode().rpartition(",p=")
            attrs = dict(item.split("=", 1) for item in without_proof.split(","))
            proof = base64.b64decode(proof)
        except (ValueError, binascii.Error, UnicodeDecodeError):
            return self.outcome(mechanism, user, False, "malformed client-final-message")
        salted = hashlib.pbkdf2_hmac(hash_name, password.encode(), salt, iterations)
        client_key = hmac.new(salted, b"Client Key", hash_name).digest()
        stored_key = hashlib.new(hash_name, client_key).digest()
        auth_message = ",".join((bare, server_first, without_proof)).encode()
        signature = hmac.new(stored_key, auth_message, hash_name).digest()
        recovered = bytes(a ^ b for a, b in zip(proof, signature))
        ok = (attrs.get("r") == nonce and base64.b64decode(attrs.get("c", "")) == first[:first.index(bare.encode())]
              and self.password_of(user) is not None and len(proof) == len(signature)
              and hmac.compare_digest(hashlib.new(hash_name, recovered).digest(), stored_key))
        if not ok:
            return self.outcome(mechanism, user, False, "proof refused")
        server_key = hmac.new(salted, b"Server Key", hash_name).digest()
        verifier = hmac.new(server_key, auth_message, hash_name).digest()
        if await self.challenge_auth("v=" + _b64(verifier)) is MISSING:
            return AuthResult(success=False, handled=True)
        return self.outcome(mechanism, user, True)

    async def auth_SCRAM__SHA__1(self, _, args):
        return await self._scram("SCRAM-SHA-1", "sha1", args)

    async def auth_SCRAM__SHA__256(self, _, args):
        return await self._scram("SCRAM-SHA-256", "sha256", args)

    async def auth_NTLM(self, _, args):
        """Checks the message types and the user name; the responses need DES and MD4,
        which this peer does not carry."""
        negotiate = await self._first_response(args)
        if negotiate is MISSING:
            return AuthResult(success=False, handled=True)
        if not negotiate.startswith(b"NTLMSSP\x00\x01\x00\x00\x00"):
            return self.outcome("NTLM", "", False, "no negotiate message")
        flags = 0x00000001 | 0x00000200 | 0x00008000  # unicode, NTLM, always sign
        challenge = (b"NTLMSSP\x00" + struct.pack("<IHHII", 2, 0, 0, 48, flags) + secrets.token_bytes(8)
                     + bytes(8) + struct.pack("<HHI", 0, 0, 48))
        authenticate = await self.challenge_auth(challenge)
        if authenticate is MISSING:
            return AuthResult(success=False, handled=True)
        try:
            if not authenticate.startswith(b"NTLMSSP\x00\x03\x00\x00\x00"):
                raise ValueError("no authenticate message")
            nt_len, _, nt_offset = struct.unpack_from("<HHI", authenticate, 20)
            user_len, _, user_offset = struct.unpack_from("<HHI", authenticate, 36)
            user = authenticate[user_offset:user_offset + user_len].decode("utf-16-le")
            if nt_len < 24 or nt_offset + nt_len > len(authenticate):
                raise ValueError("no NT response")
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            return self.outcome("NTLM", "", False, str(error))
        return self.outcome("NTLM", user, self.password_of(user) is not None, "user name checked")

    async def _bearer_failure(self, mechanism, user):
        # The error travels as a challenge that the client must answer before the final 535.
        error = json.dumps({"status": "invalid_token", "schemes": "bearer", "scope": "mail"})
        await self.challenge_auth(error)
        return self.outcome(mechanism, user, False, "token refused")

    async def auth_XOAUTH2(self, _, args):
        blob = await self._first_response(args)
        if blob is MISSING:
            return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in blob.decode("utf-8", "replace").split("\x01") if "=" in part)
        user, auth = fields.get("user", ""), fields.get("auth", "")
        if not blob.endswith(b"\x01\x01") or not auth.startswith("Bearer ") or self.password_of(user) != auth[7:]:
            return await self._bearer_failure("XOAUTH2", user)
        return self.outcome("XOAUTH2", user, True)

    async def auth_OAUTHBEARER(self, _, args):
        blob = await self._first_response(args)
        if blob is MISSING:
            return AuthResult(success=False, handled=True)
        text = blob.decode("utf-8", "replace")
        gs2, _, rest = text.partition("\x01")
        user = next((_sasl_name(p[2:]) for p in gs2.split(",") if p.startswith("a=")), "")
        fields = dict(part.split("=", 1) for part in rest.split("\x01") if "=" in part)
        auth = fields.get("auth", "")
        ok = (gs2.startswith("n,") and text.endswith("\x01\x01") and auth.startswith("Bearer ")
              and self.password_of(user) == auth[7:] and "host" in fields and "port" in fields)
        if not ok:
            return await self._bearer_failure("OAUTHBEARER", user)
        return self.outcome("OAUTHBEARER", user, True)


class PeerHandler:
    def __init__(self, state):
        self.state = state
        self.saved = 0

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        user = auth_data.login.decode("utf-8", "replace")
        password = self.state.config("users").get(user)
        ok = password is not None and hmac.compare_digest(password.encode(), auth_data.password)
        server.outcome(mechanism, user, ok)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def handle_DATA(self, server, session, envelope):
        rule = server.log_step("DATA-END")
        if rule is not None:
            action = rule.get("action", "reply")
            if action == "reply":
                return rule["reply"]
            if action == "drop":
                server.transport.close()
                return "421 4.3.0 Closing"
            await asyncio.sleep(rule.get("seconds", STALL_SECONDS))
        content = envelope.original_content or b""
        self.state.record_message({"conn": server.connection_id, "mail_from": envelope.mail_from,
                                   "rcpt_tos": list(envelope.rcpt_tos), "tls": server.encrypted(),
                                   "data": content.decode("utf-8", "replace")})
        if self.state.mail_dir:
            self.saved += 1
            name = "%s-%03d.eml" % (time.strftime("%Y%m%d-%H%M%S"), self.saved)
            with open(os.path.join(self.state.mail_dir, name), "wb") as f:
                f.write(content)
        return "250 2.0.0 OK: queued"


def _name(common_name, organisation="Skrytex SMTP peer"):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, organisation),
                      x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _issue(subject, key, issuer, issuer_key, ca, names=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=3650))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=0 if ca else None), critical=True))
    if names:
        builder = builder.add_extension(x509.SubjectAlternativeName(list(names)), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def ensure_certificates(state_dir):
    """The test CA (ca.pem) and three server certificates, made once and reused:
    good.pem (localhost, 127.0.0.1), wronghost.pem (other.invalid, same CA) and
    unknownca.pem (localhost, from a CA nobody trusts)."""
    paths = {name: (os.path.join(state_dir, name + ".pem"), os.path.join(state_dir, name + ".key"))
             for name in CERTIFICATES}
    ca_path = os.path.join(state_dir, "ca.pem")
    if os.path.exists(ca_path) and all(os.path.exists(c) and os.path.exists(k) for c, k in paths.values()):
        return os.path.abspath(ca_path), paths
    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    ca_key, stranger_key = ec.generate_private_key(ec.SECP256R1()), ec.generate_private_key(ec.SECP256R1())
    ca = _issue(_name("Skrytex SMTP peer test CA"), ca_key, _name("Skrytex SMTP peer test CA"), ca_key, True)
    stranger = _issue(_name("Unknown CA", "Nobody"), stranger_key, _name("Unknown CA", "Nobody"), stranger_key, True)
    plan = {"good": (ca, ca_key, "localhost", local),
            "wronghost": (ca, ca_key, "other.invalid", [x509.DNSName("other.invalid")]),
            "unknownca": (stranger, stranger_key, "localhost", local)}
    for name, (issuer, issuer_key, cn, names) in plan.items():
        key = ec.generate_private_key(ec.SECP256R1())
        cert = _issue(_name(cn), key, issuer.subject, issuer_key, False, names)
        cert_path, key_path = paths[name]
        fd = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        with open(cert_path, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(ca_path, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    return os.path.abspath(ca_path), paths


def tls_context(paths, state):
    """One server context whose certificate is chosen per connection from the settings."""
    contexts = {}
    for name, (cert, key) in paths.items():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        contexts[name] = context
    base = contexts["good"]

    def choose(sslobj, server_name, _context):
        sslobj.context = contexts[state.config("cert")]

    base.sni_callback = choose
    return base


def control_loop(state, loop):
    """One JSON request a line on stdin, one JSON answer a line on stdout. The end of
    stdin ends the server, so it never outlives the test that started it."""
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            request = json.loads(line)
            op = request.get("op")
            answer = {"ok": True}
            if op == "configure":
                state.configure(request.get("settings", {}))
            elif op == "reset":
                state.reset()
            elif op == "clear":
                state.clear()
            elif op == "log":
                answer.update(state.log())
            else:
                raise ValueError("unknown op %r" % op)
        except Exception as error:  # the answer carries it to the test
            answer = {"ok": False, "error": str(error)}
        print(json.dumps(answer), flush=True)
    loop.call_soon_threadsafe(loop.stop)


def serve(args):
    os.makedirs(args.state_dir, exist_ok=True)
    if args.mail_dir:
        os.makedirs(args.mail_dir, exist_ok=True)
    defaults = json.loads(json.dumps(DEFAULTS))
    if args.user:
        defaults["users"] = dict(user.split(":", 1) for user in args.user)
    if args.mechanisms:
        defaults["mechanisms"] = args.mechanisms.split(",")
    defaults["auth_required"] = args.auth_required
    state = PeerState(defaults, args.mail_dir)
    state.configure(defaults)  # checks the command line's values
    ca_path, paths = ensure_certificates(args.state_dir)
    context = tls_context(paths, state)
    handler = PeerHandler(state)

    def factory(implicit_tls):
        def make():
            offered = state.config("mechanisms")
            return PeerSMTP(handler, state, implicit_tls, hostname=HOSTNAME, authenticator=handler.authenticate,
                            enable_SMTPUTF8=True,  # replies and faults may speak Polish
                            tls_context=None if implicit_tls or not state.config("starttls") else context,
                            # aiosmtpd advertises AUTH on an implicit-TLS listener only this way.
                            auth_require_tls=not implicit_tls and not state.config("auth_over_plain"),
                            auth_required=state.config("auth_required"),
                            auth_exclude_mechanism=[m for m in MECHANISMS if m not in offered])
        return make

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    plain = loop.run_until_complete(loop.create_server(factory(False), "127.0.0.1", args.port))
    implicit = loop.run_until_complete(loop.create_server(factory(True), "127.0.0.1", args.tls_port, ssl=context))
    ports = (plain.sockets[0].getsockname()[1], implicit.sockets[0].getsockname()[1])
    print("READY port=%d tls_port=%d ca=%s" % (ports[0], ports[1], ca_path), flush=True)
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, loop.stop)
    if args.control:
        threading.Thread(target=control_loop, args=(state, loop), daemon=True).start()
    try:
        loop.run_forever()
    finally:
        plain.close()
        implicit.close()
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="smtp_peer.py", description="SMTP server on 127.0.0.1 for tests and the sandbox: STARTTLS and "
        "implicit TLS on a test CA, AUTH, a command log and injected faults.")
    parser.add_argument("--state-dir", required=True, help="folder for the test CA and the server certificates")
    parser.add_argument("--port", type=int, default=0, help="plain port with STARTTLS (0: a free one)")
    parser.add_argument("--tls-port", type=int, default=0, help="implicit TLS port (0: a free one)")
    parser.add_argument("--user", action="append", metavar="NAME:PASSWORD",
                        help="an account (repeatable); default jan:tajne-haslo-123")
    parser.add_argument("--mechanisms", help="comma-separated AUTH mechanisms offered, of " + ",".join(MECHANISMS))
    parser.add_argument("--auth-required", action="store_true", help="refuse mail before a successful AUTH")
    parser.add_argument("--mail-dir", help="save every accepted message there as an .eml file")
    parser.add_argument("--control", action="store_true",
                        help="read JSON requests on stdin (configure, reset, clear, log); stop at its end")
    parser.add_argument("--verbose", action="store_true", help="aiosmtpd's log on stderr")
    args = parser.parse_args(argv)
    logging.basicConfig(level=logging.INFO if args.verbose else logging.CRITICAL, stream=sys.stderr)
    return serve(args)


if __name__ == "__main__":
    sys.exit(main())
