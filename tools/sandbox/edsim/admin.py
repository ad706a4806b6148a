"""Test and sandbox controls under /admin/: never part of the real service."""

import base64
import binascii
import hashlib
import json
import random
import urllib.parse

from . import addresses, content, evidence, registry, rules, seed
from .clock import iso_millis, parse_iso
from .faults import FaultError
from .model import DRAFTS, NOT_MOVE_TARGETS, Attachment, Mailbox, Message, new_id
from .response import json_response
from .service import ConfigError


class AdminError(Exception):
    def __init__(self, message, status=400):
        super().__init__(message)
        self.status = status


def _error(status, message):
    return json_response(status, {"error": message})


def _json_body(body):
    if not body:
        return {}
    try:
        return json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        raise AdminError("body is not JSON") from None


def _need(obj, key, kind=str):
    value = obj.get(key) if isinstance(obj, dict) else None
    if not isinstance(value, kind) or isinstance(value, bool) and kind is not bool:
        raise AdminError("%s is required (%s)" % (key, kind.__name__))
    return value


def handle(service, method, path, query, body):
    routes = {
        ("GET", "requests"): _get_requests,
        ("DELETE", "requests"): _clear_requests,
        ("POST", "register"): _register,
        ("GET", "config"): lambda s, q, b: json_response(200, s.get_config()),
        ("POST", "config"): lambda s, q, b: json_response(200, s.update_config(_json_body(b))),
        ("GET", "faults"): lambda s, q, b: json_response(200, s.faults.list()),
        ("POST", "faults"): lambda s, q, b: json_response(200, s.faults.add(_json_body(b))),
        ("DELETE", "faults"): _clear_faults,
        ("POST", "mailboxes"): _add_mailbox,
        ("POST", "folders"): _add_folder,
        ("DELETE", "folders"): _remove_folder,
        ("GET", "messages"): _list_messages,
        ("POST", "messages"): _add_message,
        ("POST", "generate"): _generate,
        ("POST", "reset"): _reset,
        ("GET", "state"): lambda s, q, b: json_response(200, s.summary()),
        ("DELETE", "tokens"): _revoke_tokens,
        ("GET", "archive"): _archive_digest,
        ("GET", "clock"): _clock,
        ("POST", "clock"): _advance_clock,
    }
    name = path[len("/admin/"):].strip("/")
    handler = routes.get((method, name))
    if handler is None:
        known = sorted({n for _, n in routes})
        if name in known:
            return _error(405, "method %s not allowed on /admin/%s" % (method, name))
        return _error(404, "no admin resource /admin/%s; known: %s" % (name, ", ".join(known)))
    try:
        return handler(service, query, body)
    except (AdminError, ConfigError, FaultError, registry.RegistrationError) as exc:
        return _error(getattr(exc, "status", 400), str(exc))


def _get_requests(service, query, body):
    flag = (urllib.parse.parse_qs(query).get("include_admin") or ["0"])[0]
    return json_response(200, service.log.entries(include_admin=flag not in ("0", "false", "")))


def _clear_requests(service, query, body):
    service.log.clear()
    return json_response(200, {"cleared": True})


def _clear_faults(service, query, body):
    service.faults.clear()
    return json_response(200, {"cleared": True})


def _revoke_tokens(service, query, body):
    with service.lock:
        count = len(service.tokens)
        service.tokens.clear()
    return json_response(200, {"revoked": count})


def _clock(service, query, body):
    now = service.clock.now()
    return json_response(200, {"now": iso_millis(now), "offset": service.clock.offset})


def _advance_clock(service, query, body):
    """Moves the service clock by `advance` seconds (negative: back), e.g. to let
    sent letters' statuses and evidences move on without waiting."""
    req = _json_body(body)
    seconds = req.get("advance") if isinstance(req, dict) else None
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise AdminError('body must be {"advance": seconds}')
    service.advance_clock(seconds)
    return _clock(service, query, body)


def _reset(service, query, body):
    service.reset()
    return json_response(200, service.summary())


def _register(service, query, body):
    req = _json_body(body)
    csr = _need(req, "csr")
    entry = registry.register(service.state_dir, _need(req, "address"), _need(req, "sysname"),
                              csr.encode("utf-8"), req.get("name") or "")
    service.sync_registrations()
    return json_response(200, {"address": entry["address"], "system_id": entry["system_id"]})


def _mailbox(service, address):
    mb = service.mailbox(address)
    if mb is None:
        raise AdminError("no mailbox %s" % address, 404)
    return mb


def _add_mailbox(service, query, body):
    req = _json_body(body)
    address = _need(req, "address")
    reason = addresses.why_invalid(address)
    if reason:
        raise AdminError(reason)
    with service.lock:
        if service.mailbox(address) is not None:
            raise AdminError("mailbox %s exists" % address, 409)
        name = req.get("name") or address
        service.mailboxes[address] = Mailbox(address, name, public=bool(req.get("public", False)))
        for folder in req.get("folders", []):
            service.mailboxes[address].add_folder(_need(folder, "name"), _need(folder, "label"))
    return json_response(200, {"address": address, "name": name})


def _add_folder(service, query, body):
    req = _json_body(body)
    with service.lock:
        mb = _mailbox(service, _need(req, "address"))
        label = _need(req, "label")
        if mb.folder(label):
            raise AdminError("label %s exists" % label, 409)
        f = mb.add_folder(_need(req, "name"), label)
    return json_response(200, {"label": f.label, "directoryId": f.directory_id})


def _remove_folder(service, query, body):
    """A user folder goes; messages in the trash that came from it go back to
    their own side's folder when restored; its rules go as rules_of_deleted_folder says."""
    req = _json_body(body) if body else {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
    with service.lock:
        mb = _mailbox(service, _need(req, "address"))
        label = _need(req, "label")
        f = mb.folder(label)
        if f is None or f.type != "defined":
            raise AdminError("no user folder labelled %s" % label, 404)
        if any(m.folder == label for m in mb.messages.values()):
            raise AdminError("folder %s still holds messages" % label, 409)
        mb.delete_folder(f, rules=service.config["rules_of_deleted_folder"])
    return json_response(200, {"removed": label})


def _flag(req, key, default=True):
    value = req.get(key, default)
    if not isinstance(value, bool):
        raise AdminError("%s must be true or false" % key)
    return value


def _folder_label(mb, text):
    """Admin calls name the drafts folder either way, whatever the API shows."""
    label = DRAFTS if text in ("DRAFT", DRAFTS) else text
    if mb.folder(label) is None:
        raise AdminError("mailbox has no folder labelled %s" % text)
    return label


def _sender(party):
    """(party, public sender?)"""
    if party is None:
        return seed.ZUS, True
    if not isinstance(party, dict):
        raise AdminError("sender must be an object")
    contributor = {k: party[k] for k in ("companyName", "companyNameContinued", "firstName", "lastName")
                   if isinstance(party.get(k), str)}
    if not contributor:
        contributor = dict(party.get("contributor") or {})
    if not contributor:
        raise AdminError("sender needs companyName or firstName/lastName")
    address = party.get("eDeliveryAddress") or party.get("address") or seed.ZUS["eDeliveryAddress"]
    public = party.get("public", address in seed.PUBLIC_SENDERS)
    if not isinstance(public, bool):
        raise AdminError("public must be true or false")
    return {"eDeliveryAddress": address, "contributor": contributor}, public


def _attachments(items, message_id):
    result = []
    for order, item in enumerate(items or [], start=1):
        filename = _need(item, "filename")
        ctype = item.get("contentType") or "application/octet-stream"
        if "content_b64" in item:
            try:
                data = base64.b64decode(_need(item, "content_b64"), validate=True)
            except (binascii.Error, ValueError):
                raise AdminError("content_b64 of %s is not Base64" % filename) from None
            body = content.BytesContent(data)
        elif "size" in item:
            size = _need(item, "size", int)
            if size < 0:
                raise AdminError("size must not be negative")
            body = content.GeneratedContent("admin:%s:%d" % (message_id, order), size, item.get("prefix", "").encode())
        else:
            raise AdminError("attachment %s needs content_b64 or size" % filename)
        result.append(Attachment(new_id(), new_id(), order, filename, ctype, body, item.get("description", "")))
    return result


def _add_message(service, query, body):
    req = _json_body(body)
    with service.lock:
        mb = _mailbox(service, _need(req, "address"))
        label = _folder_label(mb, req.get("label") or "INBOX")
        mid = req.get("messageId") or new_id()
        if mid in mb.messages:
            raise AdminError("message %s exists" % mid, 409)
        incoming = bool(req.get("incoming", True))
        ts_text = req.get("timestamp")
        now = service.clock.now()
        ts = parse_iso(ts_text) if ts_text else now - float(req.get("age_seconds", 0))
        opened = bool(req.get("received", False)) or not incoming
        days = req.get("daysToReceive")
        if days is not None and (isinstance(days, bool) or not isinstance(days, int)):
            raise AdminError("daysToReceive must be an integer")
        sender, public = _sender(req.get("sender"))
        case_id = req.get("caseId")
        if case_id is not None and not isinstance(case_id, str):
            raise AdminError("caseId must be a text")
        mtype = req.get("messageType")
        if mtype is not None and mtype not in ("Message", "Evidence", "Stub", "massMessageGrouped"):
            raise AdminError("messageType must be Message, Evidence, Stub or massMessageGrouped")
        notice = incoming and public and not mb.public
        msg = Message(mid, req.get("subject", ""), sender if incoming else mb.as_party(),
                      [mb.as_party()] if incoming else [_sender(req.get("recipient") or req.get("sender"))[0]],
                      ts, label, incoming=incoming, opened=opened, text_body=req.get("text", ""),
                      attachments=_attachments(req.get("attachments"), mid), timestamp_text=ts_text,
                      message_type="Message" if mtype in (None, "Stub") else mtype, days_override=days,
                      receipt=now if opened and incoming else None, with_days=notice or mtype == "Stub",
                      stub=None if mtype is None else mtype == "Stub" and not opened)
        msg.case_id = case_id or None
        if _flag(req, "rules"):
            rules.file_arrival(mb, msg, service.config["rule_conditions"])
        mb.add_message(msg)
        return json_response(200, {
            "messageId": mid,
            "label": service.view_options().label(msg.folder),
            "attachments": [{"attachmentId": a.attachment_id, "filename": a.filename, "size": a.content.size}
                            for a in msg.attachments],
        })


def _list_messages(service, query, body):
    params = urllib.parse.parse_qs(query)
    address = (params.get("address") or [""])[0]
    label = (params.get("label") or [None])[0]
    digests = (params.get("digests") or ["0"])[0] == "1"
    opts = service.view_options()
    now = service.clock.now()
    with service.lock:
        mb = _mailbox(service, address)
        if label:
            label = _folder_label(mb, label)
        out = []
        for m in mb.newest_first():
            if label and m.folder != label:
                continue
            out.append({"messageId": m.message_id, "subject": m.subject, "label": opts.label(m.folder),
                        "direction": opts.label(m.direction), "messageType": "Stub" if m.stub else m.message_type,
                        "opened": m.opened,
                        "timestamp": m.timestamp_text or iso_millis(m.timestamp),
                        "receiptDate": _receipt_text(m, now),
                        "attachments": [_attachment_entry(a, digests) for a in m.attachments]})
    return json_response(200, out)


def _attachment_entry(a, digests):
    """An attachment as the admin list shows it; with digests, the SHA-256 of its bytes, so
    that a test can check a file that travelled through the API."""
    entry = {"attachmentId": a.attachment_id, "filename": a.filename, "size": a.content.size}
    if digests:
        h = hashlib.sha256()
        for chunk in a.content.chunks():
            h.update(chunk)
        entry["sha256"] = h.hexdigest()
    return entry


def _archive_digest(service, query, body):
    """The SHA-256 and size of a message's archive or evidences ZIP as the API serves it, so
    that a test can compare a saved file without a second download through the API."""
    params = urllib.parse.parse_qs(query)
    kind = (params.get("kind") or ["message"])[0]
    if kind not in ("message", "evidences"):
        raise AdminError("kind must be message or evidences")
    with service.lock:
        mb = _mailbox(service, (params.get("address") or [""])[0])
        msg = mb.messages.get((params.get("messageId") or [""])[0])
        if msg is None:
            raise AdminError("no such message", 404)
        now, opts = service.clock.now(), service.view_options()
        build = evidence.message_archive if kind == "message" else evidence.evidences_archive
        data = build(msg, now, opts)
    return json_response(200, {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})


def _receipt_text(m, now):
    receipt = m.receipt_at(now)
    if receipt is None:
        return None
    return m.receipt_text if receipt == m.receipt and m.receipt_text else iso_millis(receipt)


_GEN_SENDERS = [seed.ZUS, seed.TAX_OFFICE, seed.COURT, seed.NFZ, seed.WOJCIK, seed.ZOLKIEWSKI, seed.FIRM_ZURAW]


def _generate(service, query, body):
    req = _json_body(body)
    count = _need(req, "count", int)
    if not 0 < count <= 1000000:
        raise AdminError("count must lie between 1 and 1000000")
    size = req.get("attachment_size")
    if size is not None and (isinstance(size, bool) or not isinstance(size, int) or size < 0):
        raise AdminError("attachment_size must be a non-negative integer")
    spread = req.get("attachment_to", "first")
    if spread not in ("first", "all"):
        raise AdminError("attachment_to must be first or all")
    opened_mode = req.get("opened", False)
    filing = _flag(req, "rules")
    with service.lock:
        mb = _mailbox(service, _need(req, "address"))
        label = _folder_label(mb, req.get("label") or "INBOX")
        rng = random.Random(req.get("seed", "generate:%s:%d" % (mb.address, len(mb.messages))))
        big = content.GeneratedContent("generate:%d" % rng.getrandbits(32), size, b"%PDF-1.4\n") if size else None
        now = service.clock.now()
        own = mb.as_party()
        # Into the sending side's folders they go as the mailbox's own letters.
        incoming = label not in NOT_MOVE_TARGETS
        notices = incoming and not mb.public
        filed = filing and incoming and any(r.enabled for r in mb.rules)
        mode = service.config["rule_conditions"]
        first_id = large = None
        moved = 0
        for i in range(count):
            mid = new_id(rng)
            opened = opened_mode is True or (opened_mode == "alternate" and i % 2 == 1)
            ts = now - 60.0 * (i + 1)
            atts = []
            if big is not None and (i == 0 or spread == "all"):
                atts = [Attachment(new_id(rng), new_id(rng), 1, "duży_plik_%05d.pdf" % (i + 1),
                                   "application/pdf", big)]
            other = _GEN_SENDERS[i % 7]
            msg = Message(mid, "Wiadomość testowa nr %05d – zażółć gęślą jaźń" % (i + 1),
                          other if incoming else own, [own if incoming else other], ts, label, incoming=incoming,
                          opened=opened or not incoming, text_body="Treść wiadomości nr %d." % (i + 1),
                          attachments=atts, receipt=ts + 600 if opened and incoming else None,
                          with_days=notices and seed.is_public(other))
            if filed and rules.file_arrival(mb, msg, mode):
                moved += 1
            mb.messages[mid] = msg
            if i == 0:
                first_id = mid
                if atts:
                    large = {"messageId": mid, "attachmentId": atts[0].attachment_id, "size": size}
        mb.changed()
    return json_response(200, {"created": count, "first_message_id": first_id, "large_attachment": large,
                               "filed_by_rules": moved})
