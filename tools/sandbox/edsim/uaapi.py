"""UAAPI v3: folders, message lists, messages, attachments and moves; sending,
send tasks and drafts come from outgoing.py, user folders from directories.py,
rules from rules.py, the message list's filters from listfilters.py. Error
codes are in codes.py."""

import base64
import json
import urllib.parse

from . import directories, evidence, listfilters, outgoing, rules
from .codes import (E_BODY, E_LABEL, E_NO_FOLDER, E_NOT_FOUND, E_NOT_RECEIVED, E_NOT_THERE, E_PARAMETER,
                    E_SAME_FOLDER, E_TARGET, E_TOO_LARGE)
from .identity import bearer_token
from .model import DRAFTS, NOT_MOVE_TARGETS, TRASH
from .response import ApiError, Response, json_response, uaapi_error

API_PREFIX = "/api/v3/"
MAX_LIMIT = 2000
MAX_IDS = 50
BASE64_LINE = 76  # Java's MIME encoder


def _unauthorized(reason):
    return json_response(401, {"error": "invalid_token", "error_description": reason},
                         headers={"WWW-Authenticate": 'Bearer realm="EDOR", error="invalid_token"'})


def handle(service, method, raw_path, query, headers, body):
    rest = raw_path[len(API_PREFIX):]
    address_part, _, resource = rest.partition("/")
    address = urllib.parse.unquote(address_part)
    segments = [urllib.parse.unquote(s) for s in resource.split("/")] if resource else []

    token = bearer_token(headers)
    if token is None:
        return json_response(401, {"error": "unauthorized", "error_description": "Bearer token required"},
                             headers={"WWW-Authenticate": 'Bearer realm="EDOR"'})
    owner, reason = service.token_owner(token)
    if owner is None:
        return _unauthorized(reason)
    if owner != address:
        return _unauthorized("Access token was not issued for mailbox " + address)

    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    if outgoing.is_upload(method, segments):
        # A large file is parsed and written out before the lock is taken, so
        # other requests go on meanwhile.
        try:
            body = outgoing.receive_upload(service, headers, body)
        except ApiError as refused:
            return refused.response
    try:
        return _answer(service, method, raw_path, address, segments, params, body)
    finally:
        if isinstance(body, outgoing.Upload):
            body.discard_unless_kept()


def _answer(service, method, raw_path, address, segments, params, body):
    with service.lock:
        mailbox = service.mailbox(address)
        if mailbox is None:  # its token outlived a reset that dropped the mailbox
            return _unauthorized("No mailbox " + address)
        route = _route(method, segments)
        if route is None:
            return uaapi_error(404, E_NOT_FOUND, "No resource %s %s" % (method, raw_path))
        if isinstance(route, Response):
            return route
        handler, args = route
        try:
            return handler(_MailboxApi(service, mailbox, params), body, *args)
        except ApiError as refused:
            return refused.response


def _route(method, seg):
    n = len(seg)
    tasks = n >= 3 and seg[0] == "messages" and seg[1] == "tasks"
    drafts = n >= 2 and seg[0] == "drafts" and seg[1] != "send"
    draft_files = drafts and n >= 3 and seg[2] == "attachments"
    # Literal segments first: messages/tasks/..., drafts/send.
    table = [
        ("GET", tasks and n == 4 and seg[3] == "status", _MailboxApi.task_status, (seg[2:3])),
        ("GET", tasks and n == 3, _MailboxApi.task_result, (seg[2:3])),
        ("POST", n == 1 and seg[0] == "messages", _MailboxApi.send, ()),
        ("POST", n == 2 and seg[0] == "drafts" and seg[1] == "send", _MailboxApi.draft_send, ()),
        ("GET", n == 1 and seg[0] == "drafts", _MailboxApi.draft_list, ()),
        ("POST", n == 1 and seg[0] == "drafts", _MailboxApi.draft_create, ()),
        ("GET", drafts and n == 2, _MailboxApi.draft, (seg[1:2])),
        ("PUT", drafts and n == 2, _MailboxApi.draft_replace, (seg[1:2])),
        ("DELETE", drafts and n == 2, _MailboxApi.draft_delete, (seg[1:2])),
        ("POST", draft_files and n == 3, _MailboxApi.draft_attach, (seg[1:2])),
        ("DELETE", draft_files and n == 3, _MailboxApi.draft_detach_all, (seg[1:2])),
        ("GET", draft_files and n == 4, _MailboxApi.draft_attachment, (seg[1:2] + seg[3:4])),
        ("DELETE", draft_files and n == 4, _MailboxApi.draft_detach, (seg[1:2] + seg[3:4])),
        ("POST", outgoing.is_upload("POST", seg), _MailboxApi.upload, (seg[0:1])),
        ("GET", n == 1 and seg[0] == "numberMessages", _MailboxApi.folders, ()),
        ("GET", n == 1 and seg[0] == "messages", _MailboxApi.message_list, ()),
        ("GET", n == 2 and seg[0] == "messages", _MailboxApi.messages, (seg[1:2])),
        ("GET", n == 4 and seg[0] == "messages" and seg[2] == "attachments", _MailboxApi.attachment,
         (seg[1:2] + seg[3:4])),
        ("PATCH", n == 3 and seg[0] == "messages" and seg[2] == "message_control_data", _MailboxApi.move,
         (seg[1:2])),
        ("POST", n == 2 and seg[0] == "attachments" and seg[1] == "download", _MailboxApi.download, ()),
        ("GET", n == 3 and seg[0] == "messages" and seg[2] == "evidences", _MailboxApi.evidence_list, (seg[1:2])),
        ("GET", n == 3 and seg[0] == "messages" and seg[2] == "message-archive-file", _MailboxApi.message_archive,
         (seg[1:2])),
        ("GET", n == 3 and seg[0] == "evidences" and seg[2] == "technical-evidences-file",
         _MailboxApi.evidences_archive, (seg[1:2])),
        ("GET", n == 3 and seg[0] == "evidences" and seg[1] in ("puh", "purde")
         and seg[2] != "technical-evidences-file", _MailboxApi.evidence_document, (seg[2:3])),
        ("GET", n == 1 and seg[0] == "settings", _MailboxApi.settings, ()),
        ("GET", n == 1 and seg[0] == "directories", _MailboxApi.directories, ()),
        ("POST", n == 1 and seg[0] == "directories", _MailboxApi.directory_create, ()),
        ("PATCH", n == 2 and seg[0] == "directories", _MailboxApi.directory_rename, (seg[1:2])),
        ("DELETE", n == 2 and seg[0] == "directories", _MailboxApi.directory_delete, (seg[1:2])),
        ("POST", n == 1 and seg[0] == "rule", _MailboxApi.rule_create, ()),
        ("PATCH", n == 2 and seg[0] == "rule", _MailboxApi.rule_change, (seg[1:2])),
        ("DELETE", n == 2 and seg[0] == "rule", _MailboxApi.rule_delete, (seg[1:2])),
        ("GET", n == 1 and seg[0] == "rule_list", _MailboxApi.rule_list, ()),
    ]
    if tasks:
        table = table[:2]  # a task id is never a message id
    allowed = [m for m, matches, _, _ in table if matches]
    for m, matches, handler, args in table:
        if matches and m == method:
            return handler, tuple(args)
    if allowed:
        return uaapi_error(405, E_PARAMETER, "Method %s not allowed here" % method)
    return None


class _MailboxApi(outgoing.OutgoingRoutes, directories.DirectoryRoutes, rules.RuleRoutes):
    def __init__(self, service, mailbox, params):
        self.service = service
        self.mb = mailbox
        self.params = params
        self.now = service.clock.now()
        self.config = service.config
        self.opts = service.view_options()

    def _param(self, name, default=None):
        values = self.params.get(name)
        return values[0] if values else default

    def _int_param(self, name, default, low, high):
        text = self._param(name)
        if text is None or text == "":
            return default
        try:
            value = int(text)
        except ValueError:
            raise ApiError(uaapi_error(400, E_PARAMETER, "Parameter %s must be an integer" % name)) from None
        if not low <= value <= high:
            raise ApiError(uaapi_error(400, E_PARAMETER, "Parameter %s must lie between %d and %d" % (name, low, high)))
        return value

    # GET numberMessages
    def folders(self, body):
        return json_response(200, self.mb.folders_view(self.config["folder_names"], self.opts))

    # GET messages
    def message_list(self, body):
        label = self._param("label")
        folder = self.opts.folder_label(label) if label else None
        listable = folder == DRAFTS and self.opts.drafts_label != DRAFTS  # the older form
        if label in (DRAFTS, "DRAFT") and not listable:
            return uaapi_error(400, E_PARAMETER, "Wersje robocze są dostępne przez GET drafts, nie przez "
                               "GET messages?label=" + label)
        drafts_too = self.opts.drafts_label != DRAFTS
        placed = (lambda m: m.folder == folder) if label else (lambda m: drafts_too or m.folder != DRAFTS)
        if not self.config["list_filters"]:  # a service that does not know them
            return self._listing(placed, MAX_LIMIT)
        try:
            tests = listfilters.tests(self._param, self.now, self.config["filter_match"] == "exact")
            order = listfilters.order(self._param, self.now)
        except ApiError as bad:
            return bad.response
        return self._listing(lambda m: placed(m) and all(t(m) for t in tests), MAX_LIMIT, order=order)

    def _listing(self, wanted, max_limit, default_format="minimal", order=None):
        """One page of the mailbox's messages that pass `wanted`, newest first or by the key `order`
        (descending unless sortDirection=asc; messages whose key is None come last either way)."""
        try:
            fmt = self._param("format", default_format)
            if fmt not in ("minimal", "metadata"):
                raise ApiError(uaapi_error(400, E_PARAMETER, "Parameter format must be minimal or metadata"))
            offset = self._int_param("offset", 0, 0, 1 << 31)
            limit = self._int_param("limit", min(self.config["page_size"], max_limit), 1, max_limit)
        except ApiError as bad:
            return bad.response
        if self.config["page_cap"]:
            limit = min(limit, self.config["page_cap"])  # a service that answers fewer than asked
        opened = self._param("opened")
        selected = [m for m in self.mb.newest_first() if wanted(m)]
        if opened in ("true", "false"):
            want = opened == "true"
            selected = [m for m in selected if m.opened == want]
        descending = (self._param("sortDirection") or "desc").lower() != "asc"
        if order is not None:
            keys = [(order(m), m) for m in selected]
            keyed = sorted(((k, m) for k, m in keys if k is not None), key=lambda km: km[0], reverse=descending)
            selected = [m for _, m in keyed] + [m for k, m in keys if k is None]
        elif not descending:
            selected = selected[::-1]
        page = selected[offset:offset + limit]
        if fmt == "metadata":
            views = [m.metadata_view(self.now, self.opts) for m in page]
        else:
            views = [m.minimal_view() for m in page]
        return json_response(200, self._warned({"messages": views, "total": len(selected), "resultSize": len(page)}))

    def _warned(self, answer):
        """List and evidence answers carry the mailbox's warning while there is one."""
        if self.config["warning"]:
            answer["warning"] = self.config["warning"]
        return answer

    def _message(self, message_id):
        msg = self.mb.messages.get(message_id)
        if msg is None:
            raise ApiError(uaapi_error(404, E_NOT_FOUND, "Message not found", message_id))
        return msg

    # GET messages/<id>/evidences
    def evidence_list(self, body, message_id):
        try:
            msg = self._message(message_id)
        except ApiError as bad:
            return bad.response
        form = self.config["evidence_codes"]
        views = [e.view(msg, self.opts, form) for e in evidence.evidences(msg, self.now)]
        wanted_type = self._param("type")
        if wanted_type:
            views = [v for v in views if v["type"].replace(".", "") == wanted_type.replace(".", "")]
        downloaded = self._param("downloaded")
        if downloaded in ("true", "false"):
            views = [v for v in views if v["downloaded"] == (downloaded == "true")]
        if (self._param("sortDirection") or "").lower() == "desc":
            views = views[::-1]
        return json_response(200, self._warned({"evidences": views}))

    # GET evidences/{puh|purde}/<evidenceId>
    def evidence_document(self, body, evidence_id):
        msg, ev = evidence.find(self.mb, evidence_id, self.now)
        if ev is None:
            return uaapi_error(404, E_NOT_FOUND, "Evidence %s not found" % evidence_id)
        msg.evidences_downloaded.add(ev.evidence_id)
        return Response(200, ev.document(self.opts), content_type="application/xml")

    # GET evidences/<id>/technical-evidences-file
    def evidences_archive(self, body, message_id):
        try:
            msg = self._message(message_id)
        except ApiError as bad:
            return bad.response
        data = evidence.evidences_archive(msg, self.now, self.opts)
        msg.evidences_downloaded.update(e.evidence_id for e in evidence.evidences(msg, self.now))
        return self._zip_file(data, "dowody_%s.zip" % message_id)

    # GET messages/<id>/message-archive-file
    def message_archive(self, body, message_id):
        try:
            msg = self._message(message_id)
        except ApiError as bad:
            return bad.response
        return self._zip_file(evidence.message_archive(msg, self.now, self.opts), "wiadomosc_%s.zip" % message_id)

    @staticmethod
    def _zip_file(data, filename):
        disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(filename, safe="")
        return Response(200, data, content_type="application/zip", headers={"Content-Disposition": disposition})

    # GET settings
    def settings(self, body):
        return json_response(200, evidence.settings_view(self.mb, self.config["total_capacity"]))

    # GET messages/<id>[,<id>...]
    def messages(self, body, ids_text):
        ids = [i for i in ids_text.split(",") if i]
        if not ids or len(ids) > MAX_IDS:
            return uaapi_error(400, E_PARAMETER, "Between 1 and %d message ids are allowed" % MAX_IDS)
        fmt = self._param("format", "full")  # the service's default: a plain GET receives the message
        if fmt not in ("minimal", "metadata", "full"):
            return uaapi_error(400, E_PARAMETER, "Parameter format must be minimal, metadata or full")
        found = []
        for mid in ids:
            msg = self.mb.messages.get(mid)
            if msg is None:
                return uaapi_error(404, E_NOT_FOUND, "Message not found", mid)
            found.append(msg)
        views = []
        for msg in found:
            if fmt == "full":
                msg.receive(self.now)
                views.append(msg.full_view(self.now, self.opts))
            elif fmt == "metadata":
                views.append(msg.metadata_view(self.now, self.opts))
            else:
                views.append(msg.minimal_view())
        return json_response(200, views)

    def _find_attachment(self, message_id, attachment_id):
        msg = self.mb.messages.get(message_id)
        if msg is None:
            raise ApiError(uaapi_error(404, E_NOT_FOUND, "Message not found", message_id))
        att = msg.attachment(attachment_id)
        if att is None:
            raise ApiError(uaapi_error(404, E_NOT_FOUND, "Attachment %s not found" % attachment_id, message_id))
        if msg.incoming and not msg.opened:
            raise ApiError(uaapi_error(400, E_NOT_RECEIVED, "Message has not been received yet", message_id))
        return msg, att

    # GET messages/<id>/attachments/<attachmentId>
    def attachment(self, body, message_id, attachment_id):
        try:
            msg, att = self._find_attachment(message_id, attachment_id)
        except ApiError as bad:
            return bad.response
        return self._inline_attachment(att, message_id)

    def _inline_attachment(self, att, message_id):
        """An attachment with its content as Base64, as far as the inline limit allows."""
        if att.content.size > self.config["inline_limit"]:
            return uaapi_error(400, E_TOO_LARGE, "Rozmiar załącznika przekracza 15 MB – użyj usługi "
                               "attachments/download", message_id)
        entry = att.entry()
        text = base64.b64encode(att.content.read_all()).decode("ascii")
        if self.config["base64_wrap"]:
            text = "\r\n".join(text[i:i + BASE64_LINE] for i in range(0, len(text), BASE64_LINE))
        entry["file"]["file"] = text
        return json_response(200, entry)

    # POST attachments/download
    def download(self, body):
        try:
            request = json.loads(body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return uaapi_error(400, E_BODY, "Body must be a JSON object")
        if not isinstance(request, dict) or not all(isinstance(request.get(k), str)
                                                    for k in ("messageId", "attachmentId")):
            return uaapi_error(400, E_BODY, "Body must hold messageId and attachmentId")
        try:
            msg, att = self._find_attachment(request["messageId"], request["attachmentId"])
        except ApiError as bad:
            return bad.response
        disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(att.filename, safe="")
        return Response(200, content_type="application/octet-stream", stream=att.content.chunks,
                        length=att.content.size, headers={"Content-Disposition": disposition})

    # PATCH messages/<id>[,<id>...]/message_control_data
    def move(self, body, ids_text):
        ids = [i for i in ids_text.split(",") if i]
        if not ids or len(ids) > MAX_IDS:
            return uaapi_error(400, E_PARAMETER, "Between 1 and %d message ids are allowed" % MAX_IDS)
        messages = []
        for mid in ids:
            msg = self.mb.messages.get(mid)
            if msg is None:
                return uaapi_error(404, E_NOT_FOUND, "Message not found", mid)
            messages.append(msg)
        try:
            ops = json.loads(body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return uaapi_error(400, E_BODY, "Body must be a JSON array of operations", ids[0])
        if not isinstance(ops, list) or not ops:
            return uaapi_error(400, E_BODY, "Body must be a non-empty JSON array of operations", ids[0])
        for op in ops:
            if (not isinstance(op, dict) or op.get("op") not in ("add", "remove") or op.get("path") != "labels"
                    or not isinstance(op.get("value"), list)
                    or not all(isinstance(v, str) for v in op["value"])):
                return uaapi_error(400, E_BODY, 'Each operation must be {"op": "add"|"remove", "path": '
                                   '"labels", "value": [labels]}', ids[0])
        # All or nothing: every message's way is worked out before any of them moves.
        plans = []
        for msg in messages:
            plan = self._plan_move(msg, ops)
            if isinstance(plan, Response):
                return plan
            plans.append(plan)
        for msg, steps in zip(messages, plans):
            for folder in steps:
                msg.move_to(folder)
        return json_response(200, [m.control_view(self.now, self.opts, with_id=True) for m in messages])

    def _plan_move(self, msg, ops):
        """The folders the message passes through, or the refusal."""
        folder, last, steps = msg.folder, msg.last_folder, []
        for op in ops:
            for text in op["value"]:
                label = self.opts.folder_label(text)
                if self.mb.folder(label) is None:
                    return uaapi_error(400, E_LABEL, "Unknown label " + text, msg.message_id)
                if op["op"] == "add":
                    if label == folder:
                        return uaapi_error(400, E_SAME_FOLDER, "Wiadomość znajduje się już w folderze " + text,
                                           msg.message_id)
                    if label in NOT_MOVE_TARGETS:
                        return uaapi_error(400, E_TARGET, "Messages cannot be moved to " + text, msg.message_id)
                    if label == TRASH:
                        last = folder
                    folder = label
                elif label != folder:
                    return uaapi_error(400, E_NOT_THERE, "The message is not in " + text, msg.message_id)
                elif label == TRASH:
                    folder = self._restored_folder(msg, last)
                else:
                    return uaapi_error(400, E_NO_FOLDER, "A message must stay in one folder", msg.message_id)
                steps.append(folder)
        return steps

    def _restored_folder(self, msg, last):
        """Out of the trash: back where it was, or to its own side's folder when that one is gone."""
        if last and last != TRASH and self.mb.folder(last) is not None:
            return last
        return msg.direction
