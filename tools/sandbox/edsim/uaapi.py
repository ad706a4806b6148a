"""UAAPI v3: folders, message lists, messages, attachments and moves.

Error codes: UAAPI0174 (too large) is the service's own, UAAPI0091 (move into
the folder that holds the message) is what the client relies on; the
UAAPI9xxx codes are this simulator's for refusals whose real code is not
public."""

import base64
import json
import urllib.parse

from .model import NOT_MOVE_TARGETS
from .response import Response, json_response, uaapi_error

API_PREFIX = "/api/v3/"
MAX_ATTACHMENT_INLINE = 15 * 1024 * 1024
MAX_LIMIT = 2000
MAX_IDS = 50

E_PARAMETER = "UAAPI9001"
E_NOT_FOUND = "UAAPI9004"
E_LABEL = "UAAPI9010"
E_TARGET = "UAAPI9011"
E_NOT_RECEIVED = "UAAPI9012"
E_BODY = "UAAPI9013"
E_NO_FOLDER = "UAAPI9014"
E_SAME_FOLDER = "UAAPI0091"
E_TOO_LARGE = "UAAPI0174"


def _unauthorized(reason):
    return json_response(401, {"error": "invalid_token", "error_description": reason},
                         headers={"WWW-Authenticate": 'Bearer realm="EDOR", error="invalid_token"'})


def _bearer(headers):
    value = headers.get("authorization", "")
    scheme, _, token = value.partition(" ")
    if scheme.lower() != "bearer" or not token.strip():
        return None
    return token.strip()


def handle(service, method, raw_path, query, headers, body):
    rest = raw_path[len(API_PREFIX):]
    address_part, _, resource = rest.partition("/")
    address = urllib.parse.unquote(address_part)
    segments = [urllib.parse.unquote(s) for s in resource.split("/")] if resource else []

    token = _bearer(headers)
    if token is None:
        return json_response(401, {"error": "unauthorized", "error_description": "Bearer token required"},
                             headers={"WWW-Authenticate": 'Bearer realm="EDOR"'})
    owner, reason = service.token_owner(token)
    if owner is None:
        return _unauthorized(reason)
    if owner != address:
        return _unauthorized("Access token was not issued for mailbox " + address)

    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    with service.lock:
        mailbox = service.mailbox(address)
        if mailbox is None:  # its token outlived a reset that dropped the mailbox
            return _unauthorized("No mailbox " + address)
        api = _MailboxApi(service, mailbox, params)
        route = _route(method, segments)
        if route is None:
            return uaapi_error(404, E_NOT_FOUND, "No resource %s %s" % (method, raw_path))
        if isinstance(route, Response):
            return route
        handler, args = route
        return handler(api, body, *args)


def _route(method, seg):
    n = len(seg)
    table = [
        ("GET", n == 1 and seg[0] == "numberMessages", _MailboxApi.folders, ()),
        ("GET", n == 1 and seg[0] == "messages", _MailboxApi.message_list, ()),
        ("GET", n == 2 and seg[0] == "messages", _MailboxApi.messages, (seg[1:2])),
        ("GET", n == 4 and seg[0] == "messages" and seg[2] == "attachments", _MailboxApi.attachment,
         (seg[1:2] + seg[3:4])),
        ("PATCH", n == 3 and seg[0] == "messages" and seg[2] == "message_control_data", _MailboxApi.move,
         (seg[1:2])),
        ("POST", n == 2 and seg[0] == "attachments" and seg[1] == "download", _MailboxApi.download, ()),
    ]
    allowed = [m for m, matches, _, _ in table if matches]
    for m, matches, handler, args in table:
        if matches and m == method:
            return handler, tuple(args)
    if allowed:
        return uaapi_error(405, E_PARAMETER, "Method %s not allowed here" % method)
    return None


class _MailboxApi:
    def __init__(self, service, mailbox, params):
        self.service = service
        self.mb = mailbox
        self.params = params
        self.now = service.clock.now()
        self.config = service.config
        self.days_as_text = self.config["days_to_receive_form"] == "string"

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
            raise _Bad(uaapi_error(400, E_PARAMETER, "Parameter %s must be an integer" % name)) from None
        if not low <= value <= high:
            raise _Bad(uaapi_error(400, E_PARAMETER, "Parameter %s must lie between %d and %d" % (name, low, high)))
        return value

    # GET numberMessages
    def folders(self, body):
        return json_response(200, self.mb.folders_view(self.config["folder_names"]))

    # GET messages
    def message_list(self, body):
        try:
            fmt = self._param("format", "minimal")
            if fmt not in ("minimal", "metadata"):
                raise _Bad(uaapi_error(400, E_PARAMETER, "Parameter format must be minimal or metadata"))
            offset = self._int_param("offset", 0, 0, 1 << 31)
            limit = self._int_param("limit", self.config["page_size"], 1, MAX_LIMIT)
        except _Bad as bad:
            return bad.response
        label = self._param("label")
        opened = self._param("opened")
        selected = self.mb.newest_first()
        if label:
            selected = [m for m in selected if m.folder == label]
        if opened in ("true", "false"):
            want = opened == "true"
            selected = [m for m in selected if m.opened == want]
        if (self._param("sortDirection") or "").lower() == "asc":
            selected = selected[::-1]
        page = selected[offset:offset + limit]
        if fmt == "metadata":
            views = [m.metadata_view(self.now, self.days_as_text) for m in page]
        else:
            views = [m.minimal_view() for m in page]
        return json_response(200, {"messages": views, "total": len(selected), "resultSize": len(page)})

    # GET messages/<id>[,<id>...]
    def messages(self, body, ids_text):
        ids = [i for i in ids_text.split(",") if i]
        if not ids or len(ids) > MAX_IDS:
            return uaapi_error(400, E_PARAMETER, "Between 1 and %d message ids are allowed" % MAX_IDS)
        fmt = self._param("format", "metadata")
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
                views.append(msg.full_view(self.now, self.days_as_text))
            elif fmt == "metadata":
                views.append(msg.metadata_view(self.now, self.days_as_text))
            else:
                views.append(msg.minimal_view())
        return json_response(200, views)

    def _find_attachment(self, message_id, attachment_id):
        msg = self.mb.messages.get(message_id)
        if msg is None:
            raise _Bad(uaapi_error(404, E_NOT_FOUND, "Message not found", message_id))
        att = msg.attachment(attachment_id)
        if att is None:
            raise _Bad(uaapi_error(404, E_NOT_FOUND, "Attachment %s not found" % attachment_id, message_id))
        if msg.incoming and not msg.opened:
            raise _Bad(uaapi_error(400, E_NOT_RECEIVED, "Message has not been received yet", message_id))
        return msg, att

    # GET messages/<id>/attachments/<attachmentId>
    def attachment(self, body, message_id, attachment_id):
        try:
            msg, att = self._find_attachment(message_id, attachment_id)
        except _Bad as bad:
            return bad.response
        if att.content.size > MAX_ATTACHMENT_INLINE:
            return uaapi_error(400, E_TOO_LARGE, "Rozmiar załącznika przekracza 15 MB – użyj usługi "
                               "attachments/download", message_id)
        entry = att.entry()
        entry["file"]["file"] = base64.b64encode(att.content.read_all()).decode("ascii")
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
        except _Bad as bad:
            return bad.response
        disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(att.filename, safe="")
        return Response(200, content_type="application/octet-stream", stream=att.content.chunks,
                        length=att.content.size, headers={"Content-Disposition": disposition})

    # PATCH messages/<id>/message_control_data
    def move(self, body, message_id):
        msg = self.mb.messages.get(message_id)
        if msg is None:
            return uaapi_error(404, E_NOT_FOUND, "Message not found", message_id)
        try:
            ops = json.loads(body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return uaapi_error(400, E_BODY, "Body must be a JSON array of operations", message_id)
        if not isinstance(ops, list) or not ops:
            return uaapi_error(400, E_BODY, "Body must be a non-empty JSON array of operations", message_id)
        folder = msg.folder
        for op in ops:
            if (not isinstance(op, dict) or op.get("op") not in ("add", "remove") or op.get("path") != "labels"
                    or not isinstance(op.get("value"), list)
                    or not all(isinstance(v, str) for v in op["value"])):
                return uaapi_error(400, E_BODY, 'Each operation must be {"op": "add"|"remove", "path": '
                                   '"labels", "value": [labels]}', message_id)
            for label in op["value"]:
                if self.mb.folder(label) is None:
                    return uaapi_error(400, E_LABEL, "Unknown label " + label, message_id)
                if op["op"] == "add":
                    if label == folder:
                        return uaapi_error(400, E_SAME_FOLDER, "Wiadomość znajduje się już w folderze " + label,
                                           message_id)
                    if label in NOT_MOVE_TARGETS:
                        return uaapi_error(400, E_TARGET, "Messages cannot be moved to " + label, message_id)
                    folder = label
                elif label == folder:
                    folder = None
        if folder is None:
            return uaapi_error(400, E_NO_FOLDER, "A message must stay in one folder", message_id)
        msg.folder = folder
        return json_response(200, [{"labels": msg.labels()}])


class _Bad(Exception):
    def __init__(self, response):
        super().__init__()
        self.response = response
