#!/usr/bin/python3
"""Local e-Delivery simulator: identity provider, UAAPI v3 and SNTP on loopback.

Run with /usr/bin/python3 (it needs Debian's python3-cryptography)."""

import argparse
import json
import os
import signal
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from edsim import addresses, pki, registry, seed  # noqa: E402

DEMO_TEXT = "\n".join("  %s  %s" % (addr, name) for addr, name in seed.DEMO_MAILBOXES)

SERVE_EPILOG = """\
Demo mailboxes (--demo):
%s

On start the server prints one line to stdout and flushes it:
  READY https_port=<n> sntp_port=<n> ca=<absolute path of ca.pem>
and writes the same facts to STATE_DIR/ports.json. It serves until SIGTERM or
SIGINT. The state folder keeps the test CA (ca.pem, ca.key), the server
certificate (server.pem, server.key, for "localhost", 127.0.0.1 and ::1),
registrations.json and requests.log (one JSON line per request).

Endpoints on https://127.0.0.1:<https_port>:
  POST /auth/realms/EDOR/protocol/openid-connect/token?login_hint=<address|ADE.address>
  GET  /api/v3/<address>/numberMessages
  GET  /api/v3/<address>/messages?format=minimal|metadata&label=&offset=&limit=&opened=
       &sender=&recipient=&subject=&attachments=true|false
       &submissionDateFrom=&submissionDateTo=&eventDateFrom=&eventDateTo=&receiptDateFrom=&receiptDateTo=
       &sortColumn=timestamp|submissionDate|eventDate|receiptDate|subject&sortDirection=desc|asc
  GET  /api/v3/<address>/drafts?format=minimal|metadata&offset=&limit=
  GET  /api/v3/<address>/messages/<id>[,<id>...]?format=full|metadata|minimal   (full by default)
  GET  /api/v3/<address>/messages/<id>/attachments/<attachmentId>
  POST /api/v3/<address>/attachments/download     {"messageId", "attachmentId"}
  PATCH /api/v3/<address>/messages/<id>[,<id>...]/message_control_data
  POST /api/v3/<address>/messages                  (send: 202 {"messageTaskId"})
  GET  /api/v3/<address>/messages/tasks/<taskId>[/status]
  GET, POST /api/v3/<address>/drafts;  GET, PUT, DELETE .../drafts/<id>;  POST .../drafts/send
  POST, DELETE /api/v3/<address>/drafts/<id>/attachments;  GET, DELETE .../attachments/<attachmentId>
  POST /api/v3/<address>/<draftId>/attachments/upload   (multipart/form-data)
  GET, POST /api/v3/<address>/directories;  PATCH, DELETE .../directories/<directoryId>
  POST /api/v3/<address>/rule;  PATCH .../rule/<ruleId>;  DELETE .../rule/<id>[,<id>...]
  GET  /api/v3/<address>/rule_list?offset=&limit=
  POST /api/se/v4/search/bae_search | eda-search | eda-confirmation
  /admin/requests (GET, DELETE), /admin/register, /admin/config (GET, POST),
  /admin/faults (GET, POST, DELETE), /admin/mailboxes, /admin/folders (POST, DELETE),
  /admin/messages (GET, POST), /admin/generate, /admin/reset, /admin/state,
  /admin/tokens (DELETE), /admin/clock (GET, POST {"advance": seconds})
Settings of what the service's contract leaves open (list_filters, filter_match,
directory_post_answer, deleted_folder_messages, rule_conditions,
rules_of_deleted_folder, unknown_id_status, ...) change at run time by
POST /admin/config. See tools/sandbox/README.md for them, the admin requests
and fault rules.
""" % DEMO_TEXT


def build_parser():
    parser = argparse.ArgumentParser(
        prog="edelivery_sim.py",
        description="Local simulator of the e-Delivery service (identity provider, UAAPI v3, SNTP) for tests "
                    "and the sandbox. Everything listens on loopback only.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Commands: serve, register, check-address. Use '<command> --help' for details.")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    serve = sub.add_parser("serve", help="run the simulator", formatter_class=argparse.RawDescriptionHelpFormatter,
                           description="Run the identity provider, UAAPI v3 and SNTP on 127.0.0.1.",
                           epilog=SERVE_EPILOG)
    serve.add_argument("--state-dir", required=True, help="folder for the CA, registrations and the request log "
                       "(created when missing)")
    serve.add_argument("--https-port", type=int, default=0, help="HTTPS port; 0 (default) picks a free one")
    serve.add_argument("--sntp-port", type=int, default=0, help="UDP port of the time server; 0 (default) picks "
                       "a free one")
    serve.add_argument("--clock-offset", type=float, default=0.0, metavar="SECONDS",
                       help="service clock = real UTC + SECONDS; used by SNTP answers, token times and "
                            "timestamps (default 0)")
    serve.add_argument("--page-size", type=int, default=20, metavar="N",
                       help="messages per page when a list request has no limit (default 20)")
    serve.add_argument("--expires-in", type=int, default=300, metavar="SECONDS",
                       help="lifetime of access tokens (default 300)")
    forms = serve.add_argument_group("answer forms", "Forms of the service's answers that clients may meet; "
                                     "the same settings can be changed at run time by POST /admin/config.")
    forms.add_argument("--busy-form", choices=("object", "array"), default="object",
                       help='body of a busy answer (202): {"status": ...} (default) or [{"status": ...}]')
    forms.add_argument("--drafts-label", choices=("DRAFTS", "DRAFT"), default="DRAFTS",
                       help="label of the drafts folder: DRAFTS (default; drafts are listed by GET drafts only) "
                            "or DRAFT (older form, also listed by GET messages?label=DRAFT)")
    forms.add_argument("--days-to-receive-form", choices=("integer", "string"), default="integer",
                       help="daysToReceive as a number (default) or as a text")
    forms.add_argument("--timestamp-form", choices=("utc", "offset"), default="utc",
                       help="timestamps in UTC with Z (default) or in Warsaw time with an offset and "
                            "microseconds")
    forms.add_argument("--null-members", action="store_true",
                       help="send absent members as null instead of leaving them out")
    forms.add_argument("--base64-wrap", action="store_true",
                       help="wrap the Base64 of attachments at 76 characters with CR LF")
    forms.add_argument("--inline-limit", type=int, default=15 * 1024 * 1024, metavar="BYTES",
                       help="largest attachment served as Base64 in JSON (default 15728640, 15 MiB; "
                            "15000000 for 15 MB)")
    forms.add_argument("--folder-names", choices=("labels", "polish"), default="labels",
                       help="names of the predefined folders: as the labels (default) or in Polish")
    data = serve.add_mutually_exclusive_group()
    data.add_argument("--demo", dest="demo", action="store_true", default=True,
                      help="load the demo mailboxes (default)")
    data.add_argument("--empty", dest="demo", action="store_false",
                      help="start without mailboxes (registered ones are still created)")
    serve.add_argument("--certificate", choices=pki.SERVER_CERTIFICATES, default="valid",
                       help="server certificate: valid (default), or for tests of a client's refusals one that "
                            "expired yesterday or one for another host name, both from the same test CA")
    serve.add_argument("--verbose", action="store_true", help="log connections and requests to stderr")

    reg = sub.add_parser("register", help="register an application system for a mailbox from a CSR",
                         description="Register an application system for a mailbox as the service's portal does: "
                                     "verify the PKCS #10 request and keep its public key. The system id becomes "
                                     "<address>.SYSTEM.<NAME with a-z upper-cased>. A running server sees the "
                                     "registration at once; a mailbox without data is created when the address "
                                     "has none.")
    reg.add_argument("--state-dir", required=True)
    reg.add_argument("--address", required=True, help="e-Delivery address, e.g. AE:PL-12345-67890-ABCDE-25")
    reg.add_argument("--sysname", required=True, help="system name as entered in the portal")
    reg.add_argument("--csr", required=True, metavar="FILE.csr", help="PKCS #10 request, PEM or DER")
    reg.add_argument("--name", default="", help="display name of a mailbox created by this registration")

    chk = sub.add_parser("check-address", help="check an e-Delivery address the way the client does")
    chk.add_argument("address")
    return parser


def cmd_register(args):
    try:
        with open(args.csr, "rb") as f:
            csr = f.read()
    except OSError as exc:
        print("register: cannot read %s: %s" % (args.csr, exc.strerror), file=sys.stderr)
        return 2
    try:
        entry = registry.register(args.state_dir, args.address, args.sysname, csr, args.name)
    except registry.RegistrationError as exc:
        print("register: %s" % exc, file=sys.stderr)
        return 1
    print("registered %s" % entry["system_id"])
    return 0


def cmd_check_address(args):
    reason = addresses.why_invalid(args.address)
    print(reason or "%s is valid" % args.address)
    return 1 if reason else 0


def cmd_serve(args):
    from edsim.httpserver import SimServer, tls_context
    from edsim.service import Service
    from edsim.sntp import SntpServer

    if not 1 <= args.page_size <= 2000:
        print("serve: --page-size must lie between 1 and 2000", file=sys.stderr)
        return 2
    os.makedirs(args.state_dir, exist_ok=True)
    ca_path, _, _ = pki.ensure_certificates(args.state_dir)
    cert_path, key_path = pki.server_certificate(args.state_dir, args.certificate)
    settings = {"busy_form": args.busy_form, "drafts_label": args.drafts_label,
                "days_to_receive_form": args.days_to_receive_form, "timestamp_form": args.timestamp_form,
                "null_members": args.null_members, "base64_wrap": args.base64_wrap,
                "inline_limit": args.inline_limit, "folder_names": args.folder_names}
    try:
        service = Service(args.state_dir, demo=args.demo, page_size=args.page_size, expires_in=args.expires_in,
                          clock_offset=args.clock_offset, settings=settings)
    except ValueError as exc:
        print("serve: %s" % exc, file=sys.stderr)
        return 2

    ctx = tls_context(cert_path, key_path)
    try:
        servers = [SimServer(("127.0.0.1", args.https_port), service, ctx, verbose=args.verbose)]
    except OSError as exc:
        print("serve: cannot listen on 127.0.0.1:%d (TCP): %s" % (args.https_port, exc.strerror), file=sys.stderr)
        return 1
    https_port = servers[0].server_address[1]
    try:
        servers.append(SimServer(("::1", https_port), service, ctx, family=socket.AF_INET6, verbose=args.verbose))
    except OSError:
        pass  # no IPv6 loopback here: 127.0.0.1 is what counts
    try:
        sntp = SntpServer(service, args.sntp_port)
    except OSError as exc:
        print("serve: cannot listen on 127.0.0.1:%d (UDP): %s" % (args.sntp_port, exc.strerror), file=sys.stderr)
        return 1
    service.https_port = https_port
    service.sntp_port = sntp.port

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, name="https", daemon=True) for s in servers]
    for t in threads:
        t.start()
    sntp.start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    facts = {"https_port": https_port, "sntp_port": sntp.port, "ca": ca_path, "pid": os.getpid(),
             "host": "127.0.0.1", "ipv6": len(servers) > 1,
             "uaapi_base": "https://localhost:%d/api/v3/" % https_port,
             "realm_url": "https://localhost:%d/auth/realms/EDOR" % https_port,
             "token_url": "https://localhost:%d/auth/realms/EDOR/protocol/openid-connect/token" % https_port,
             "demo_mailboxes": [a for a, _ in seed.DEMO_MAILBOXES] if args.demo else []}
    ports_path = os.path.join(args.state_dir, "ports.json")
    tmp = ports_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(facts, f, indent=1)
    os.replace(tmp, ports_path)
    print("READY https_port=%d sntp_port=%d ca=%s" % (https_port, sntp.port, ca_path), flush=True)

    while not stop.wait(0.1):
        pass
    for s in servers:
        s.shutdown()
        s.server_close()
    sntp.stop()
    return 0


def main(argv=None):
    args = build_parser().parse_args(argv)
    if args.command == "serve":
        return cmd_serve(args)
    if args.command == "register":
        return cmd_register(args)
    return cmd_check_address(args)


if __name__ == "__main__":
    sys.exit(main())
