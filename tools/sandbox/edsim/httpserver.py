"""HTTPS front: one handler for the identity provider, the API and /admin/.

HTTP/1.1 with exact Content-Length on every answer, so that clients keep one
connection alive across calls; fault rules act here, before anything else, the
way a misbehaving proxy in front of the real service would."""

import email.utils
import json
import socket
import ssl
import sys
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import admin, identity, search, uaapi
from .codes import E_TOO_LARGE
from .response import Response, json_response, uaapi_error

NON_JSON_PAGE = ("<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\"><title>Przerwa techniczna</title>"
                 "</head><body><h1>Trwa przerwa techniczna</h1><p>Serwis e-Doręczeń jest chwilowo niedostępny."
                 "</p></body></html>\n")
MAX_REQUEST_BODY = 64 * 1024 * 1024
UPLOAD_OVERHEAD = 1024 * 1024  # room for a multipart form's other parts around a file of upload_limit
READ_BLOCK = 1024 * 1024


class SimServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, service, tls_context, family=socket.AF_INET, verbose=False):
        self.address_family = family
        self.service = service
        self.tls_context = tls_context
        self.verbose = verbose
        self._conn_lock = threading.Lock()
        self._conn_seq = 0
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        # The handshake runs in the connection's own thread (Handler.setup), so a
        # client that stalls or refuses our certificate cannot block accept().
        sock, peer = self.socket.accept()
        # Headers and body leave in separate writes; without this Nagle's
        # algorithm holds the body back until the client's delayed ACK.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), peer

    def next_connection_id(self):
        with self._conn_lock:
            self._conn_seq += 1
            return self._conn_seq

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (ssl.SSLError, ConnectionError, TimeoutError, socket.timeout)):
            if self.verbose:
                sys.stderr.write("connection %s: %s\n" % (client_address, exc))
            return
        super().handle_error(request, client_address)


def tls_context(cert_path, key_path):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert_path, key_path)
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx


class _Dropped(Exception):
    pass


class _TooLarge(Exception):
    """A body over the limit, read and thrown away so that the client gets the answer."""

    def __init__(self, length):
        super().__init__(length)
        self.length = length


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "edelivery-sim/1.0"
    sys_version = ""
    timeout = 300  # idle keep-alive connections are closed after five minutes

    def setup(self):
        self.request.settimeout(30)
        self.request.do_handshake()
        super().setup()
        self.connection_id = self.server.next_connection_id()

    def date_time_string(self, timestamp=None):
        # The Date header follows the service clock like every other time here.
        return email.utils.formatdate(self.server.service.clock.now() if timestamp is None else timestamp,
                                      usegmt=True)

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def do_GET(self):
        self._dispatch()

    do_POST = do_PATCH = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_GET

    # --- reading --------------------------------------------------------------

    def _body_limit(self) -> int:
        """Large enough for a multipart upload of upload_limit bytes."""
        return max(MAX_REQUEST_BODY, self.server.service.config["upload_limit"] + UPLOAD_OVERHEAD)

    def _read_body(self) -> bytes:
        limit = self._body_limit()
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self._read_chunked(limit)
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0:
            raise ValueError("bad Content-Length")
        if length > limit:
            self._discard(length)
            raise _TooLarge(length)
        body = self.rfile.read(length) if length else b""
        if len(body) != length:
            raise ConnectionError("the client sent %d of %d bytes" % (len(body), length))
        return body

    def _read_chunked(self, limit) -> bytes:
        body = bytearray()
        total = 0
        while True:
            size_line = self.rfile.readline(1024)
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                    pass
                if total > limit:
                    raise _TooLarge(total)
                return bytes(body)
            total += size
            if total > limit:
                self._discard(size)
            else:
                body += self.rfile.read(size)
            self.rfile.readline(1024)

    def _discard(self, length):
        while length > 0:
            block = self.rfile.read(min(length, READ_BLOCK))
            if not block:
                raise ConnectionError("the client went away")
            length -= len(block)

    # --- answering ------------------------------------------------------------

    def _send(self, resp: Response, truncate=False):
        announced = resp.length if resp.length else (100 if truncate else 0)
        limit = resp.length // 2 if truncate else resp.length
        self.send_response(resp.status)
        self.send_header("Content-Type", resp.content_type)
        self.send_header("Content-Length", str(announced))
        for name, value in resp.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return
        written = 0
        for chunk in resp.chunks():
            if written + len(chunk) > limit:
                chunk = chunk[:limit - written]
            if chunk:
                self.wfile.write(chunk)
                written += len(chunk)
            if written >= limit:
                break
        self.wfile.flush()

    def _hang_up(self):
        self.close_connection = True
        try:
            self.wfile.flush()
        except OSError:
            pass
        try:
            # Drop TCP without a TLS close_notify, as a crashed peer would.
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _route(self, service, raw_path, query, headers, body):
        if raw_path == identity.TOKEN_PATH:
            if self.command != "POST":
                return json_response(405, {"error": "invalid_request", "error_description": "HTTP 405 Method Not Allowed"},
                                     headers={"Allow": "POST"})
            return identity.issue_token(service, query, headers, body)
        if raw_path.startswith(uaapi.API_PREFIX):
            return uaapi.handle(service, self.command, raw_path, query, headers, body)
        if raw_path.startswith(search.API_PREFIX):
            return search.handle(service, self.command, raw_path, query, headers, body)
        return json_response(404, {"error": "not_found", "error_description": "No resource " + raw_path})

    def _fault_response(self, service, rule):
        action = rule["action"]
        if action == "busy":
            form = rule.get("form") or service.config["busy_form"]
            status = {"status": rule.get("status_text", "PENDING")}
            return json_response(202, [status] if form == "array" else status)
        if action == "status":
            body = rule.get("body", "")
            if isinstance(body, str):
                ctype = rule.get("content_type")
                if ctype is None:
                    try:
                        json.loads(body)
                        ctype = "application/json"
                    except ValueError:
                        ctype = "text/plain; charset=utf-8"
                return Response(rule["code"], body.encode("utf-8"), ctype)
            return Response(rule["code"], json.dumps(body, ensure_ascii=False).encode("utf-8"),
                            rule.get("content_type") or "application/json")
        if action == "nonjson":
            return Response(200, NON_JSON_PAGE.encode("utf-8"), "text/html; charset=utf-8")
        raise AssertionError(action)

    def _too_large(self, length):
        text = "Request body of %d bytes exceeds the limit of %d bytes" % (length, self._body_limit())
        if self.path.startswith(uaapi.API_PREFIX):
            return uaapi_error(400, E_TOO_LARGE, text)
        return json_response(413, {"error": "too_large", "error_description": text})

    def _dispatch(self):
        service = self.server.service
        try:
            body = self._read_body()
        except ValueError as exc:
            self.close_connection = True
            self._send(json_response(400, {"error": "bad_request", "error_description": str(exc)}))
            return
        except _TooLarge as exc:
            body, too_large = b"", exc.length
        else:
            too_large = None
        split = urllib.parse.urlsplit(self.path)
        raw_path, query = split.path, split.query
        is_admin = raw_path == "/admin" or raw_path.startswith("/admin/")
        headers = {k.lower(): v for k, v in self.headers.items()}
        entry = service.log.open_entry(self.command, raw_path, query, dict(self.headers.items()), body,
                                       self.connection_id, is_admin)
        if too_large is not None:
            entry["body_length"] = too_large
            resp = self._too_large(too_large)
            service.log.set_status(entry, resp.status)
            service.log.close_entry(entry)
            self._send(resp)
            return
        outcome = None
        try:
            truncate = False
            if is_admin:
                resp = admin.handle(service, self.command, raw_path, query, body)
            else:
                service.sync_registrations()
                rule = service.faults.match(self.command, raw_path, urllib.parse.unquote(raw_path), query)
                if rule and rule["action"] == "delay":
                    time.sleep(rule["seconds"])
                    rule = None
                if rule is None or rule["apply"] or rule["action"] == "truncate":
                    resp = self._route(service, raw_path, query, headers, body)
                if rule is not None:
                    if rule["action"] == "drop":
                        raise _Dropped()
                    if rule["action"] == "truncate":
                        truncate = True
                    else:
                        resp = self._fault_response(service, rule)
            outcome = resp.status if not truncate else "%d truncated" % resp.status
            # Logged before the answer goes: a client that reads the log as soon as it has the
            # answer finds the status there.
            service.log.set_status(entry, outcome)
            self._send(resp, truncate)
            if truncate:
                self._hang_up()
        except _Dropped:
            outcome = "dropped"
            self._hang_up()
        except (ConnectionError, ssl.SSLError, TimeoutError, socket.timeout):
            outcome = outcome or "client gone"
            self.close_connection = True
        except Exception:
            traceback.print_exc()
            outcome = 500
            try:
                self._send(json_response(500, {"error": "server_error",
                                               "error_description": "simulator fault, see its stderr"}))
            except OSError:
                self.close_connection = True
        finally:
            service.log.set_status(entry, outcome)
            service.log.close_entry(entry)
