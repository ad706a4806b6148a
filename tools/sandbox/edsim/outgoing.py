"""The sending side of UAAPI v3: POST messages, send tasks, drafts, their
attachments and the multipart upload. Mixed into the mailbox API of uaapi.py,
whose methods (_param, _int_param, _listing, _inline_attachment) it uses.

A draft is a Message whose direction is DRAFTS, kept with the mailbox's other
messages, so folder counts, moves and the attachment download see it as well."""

from . import content, letters, multipart, sending
from .codes import E_ATTACHMENTS, E_BODY, E_NOT_FOUND, E_PARAMETER, E_TOO_LARGE, E_UPLOAD
from .model import DRAFTS, Attachment, new_id
from .response import ApiError, json_response, refusal

MAX_DRAFTS_LIMIT = 100
MAX_IDS = 50
NEARLY_FULL = "Skrzynka jest prawie pełna"
UPLOAD_TEXT_PARTS = ("filename", "contentType", "size", "alg", "description")


def is_upload(method, seg) -> bool:
    """POST {ADE}/{draftId}/attachments/upload: no drafts segment."""
    return method == "POST" and len(seg) == 3 and seg[1] == "attachments" and seg[2] == "upload"


class Upload:
    """A multipart upload, its file already written under the state folder."""

    def __init__(self, filename, content_type, description, file):
        self.filename = filename
        self.content_type = content_type
        self.description = description
        self.file = file
        self.kept = False

    def discard_unless_kept(self):
        if not self.kept:
            self.file.discard()


def receive_upload(service, headers, body) -> Upload:
    """Checks the form and writes its file out; runs before the service lock is taken."""
    try:
        form = multipart.parts(body, multipart.boundary(headers.get("content-type", "")))
        texts = {name: form[name].text() for name in UPLOAD_TEXT_PARTS if name in form}
    except multipart.FormError as exc:
        raise refusal(400, E_UPLOAD, str(exc)) from None
    missing = [name for name in ("filename", "contentType", "file") if name not in form]
    if missing:
        raise refusal(400, E_UPLOAD, "Missing form parts: " + ", ".join(missing))
    data = form["file"].data
    if "size" in texts and texts["size"].strip() != str(len(data)):
        raise refusal(400, E_UPLOAD, "size %s does not match the file's %d bytes" % (texts["size"], len(data)))
    if len(data) > service.config["upload_limit"]:
        raise refusal(400, E_TOO_LARGE, "Plik ma %d B, limit wynosi %d B" % (len(data), service.config["upload_limit"]))
    return Upload(texts["filename"], texts["contentType"], texts.get("description", ""),
                  content.spool(service.uploads_dir, data))


class OutgoingRoutes:
    """Handlers of the sending side; each returns a Response or raises ApiError."""

    # --- lookups and answers ---------------------------------------------------------

    def _unknown(self, what, ident) -> ApiError:
        return refusal(self.config["unknown_id_status"], E_NOT_FOUND, "%s %s not found" % (what, ident), ident)

    def _warned_send(self, answer: dict) -> dict:
        """Answers of sending and of drafts carry a warning while the mailbox is nearly full."""
        if self.config["nearly_full"]:
            answer["warning"] = self.config["warning"] or NEARLY_FULL
        return answer

    def _draft(self, draft_id):
        msg = self.mb.messages.get(draft_id)
        if msg is None or msg.direction != DRAFTS:
            raise self._unknown("Draft", draft_id)
        return msg

    def _task(self, task_id):
        task = self.mb.tasks.get(task_id)
        if task is None:
            raise self._unknown("Message task", task_id)
        return task

    def _draft_file(self, draft, attachment_id):
        att = draft.attachment(attachment_id)
        if att is None:
            raise self._unknown("Attachment", attachment_id)
        return att

    @staticmethod
    def _room_for_one_more(draft):
        if len(draft.attachments) >= letters.MAX_ATTACHMENTS:
            raise refusal(400, E_ATTACHMENTS, "A draft holds at most %d attachments" % letters.MAX_ATTACHMENTS,
                          draft.message_id)

    @staticmethod
    def _next_order(draft) -> int:
        return max((a.order for a in draft.attachments), default=0) + 1

    def _start(self, letter):
        task = sending.start(self.service, self.mb, letter, self.now)
        return json_response(202, self._warned_send({"messageTaskId": task.task_id}))

    # --- sending ----------------------------------------------------------------------

    # POST messages
    def send(self, body):
        letter = letters.parse(letters.read_json(body), self.mb, self.config, self.now, sending=True)
        letters.check_sendable(letter, self.config)
        return self._start(letter)

    # GET messages/tasks/<id>/status
    def task_status(self, body, task_id):
        state = sending.poll(self.service, self.mb, self._task(task_id))
        return json_response(200, {"messageTaskStatus": state})

    # GET messages/tasks/<id>
    def task_result(self, body, task_id):
        return json_response(200, self._task(task_id).result_view())

    # POST drafts/send
    def draft_send(self, body):
        draft = self._draft(letters.send_draft_id(body))
        letters.check_sendable(draft, self.config, draft.message_id)
        answer = self._start(draft)
        if self.config["draft_after_send"] == "delete":
            self.mb.remove_message(draft.message_id)
        return answer

    # --- drafts -------------------------------------------------------------------------

    # GET drafts
    def draft_list(self, body):
        subject = (self._param("subject") or "").casefold()
        recipient = (self._param("recipient") or "").casefold()
        files = self._param("attachments")
        shipping = self._param("shippingService")
        column = self._param("sortColumn") or "timestamp"
        if column not in _DRAFT_ORDER:
            raise refusal(400, E_PARAMETER, "sortColumn must be one of " + ", ".join(_DRAFT_ORDER))

        def wanted(m):
            return (m.folder == DRAFTS and subject in m.subject.casefold()
                    and (not recipient or recipient in _recipient_text(m))
                    and (files not in ("true", "false") or bool(m.attachments) == (files == "true"))
                    and (not shipping or m.shipping == shipping))

        return self._listing(wanted, MAX_DRAFTS_LIMIT, "metadata", _DRAFT_ORDER[column])

    # POST drafts
    def draft_create(self, body):
        draft = letters.parse(letters.read_json(body), self.mb, self.config, self.now)
        self.mb.add_message(draft)
        return json_response(200, self._warned_send({"messageId": draft.message_id}))

    # GET drafts/<id>
    def draft(self, body, draft_id):
        draft = self._draft(draft_id)
        fmt = self._param("format", "full")
        views = {"full": draft.full_view, "metadata": draft.metadata_view}
        if fmt == "minimal":
            return json_response(200, draft.minimal_view())
        if fmt not in views:
            raise refusal(400, E_PARAMETER, "Parameter format must be full, metadata or minimal")
        return json_response(200, views[fmt](self.now, self.opts))

    # PUT drafts/<id>
    def draft_replace(self, body, draft_id):
        old = self._draft(draft_id)
        request = letters.read_json(body)
        known = {a.attachment_id: a for a in old.attachments}
        draft = letters.parse(request, self.mb, self.config, old.timestamp, old.message_id, known)
        if "attachments" not in request and self.config["put_without_attachments"] == "keep":
            draft.attachments = old.attachments
        draft.folder, draft.last_folder = old.folder, old.last_folder
        self.mb.add_message(draft)
        return json_response(200, self._warned_send({"messageId": draft.message_id}))

    # DELETE drafts/<id>[,<id>...]
    def draft_delete(self, body, ids_text):
        ids = [i for i in ids_text.split(",") if i]
        if not ids or len(ids) > MAX_IDS:
            raise refusal(400, E_PARAMETER, "Between 1 and %d draft ids are allowed" % MAX_IDS)
        drafts = [self._draft(i) for i in ids]  # all or nothing
        for draft in drafts:
            if draft.message_id in self.mb.messages:
                self.mb.remove_message(draft.message_id)
        return json_response(200, [{"messageId": d.message_id} for d in drafts])

    # --- draft attachments ---------------------------------------------------------------

    # POST drafts/<id>/attachments
    def draft_attach(self, body, draft_id):
        draft = self._draft(draft_id)
        data = letters.read_json(body, what="a FileData object {fileMetadata, file}")
        self._room_for_one_more(draft)
        att = letters.file_data(data, self.config, self._next_order(draft))
        draft.attachments.append(att)
        return self._file_wrapper(att)

    def _file_wrapper(self, att):
        return json_response(200, self._warned_send({"attachmentId": att.attachment_id,
                                                     "fileMetadata": att.metadata()}))

    # GET drafts/<id>/attachments/<attachmentId>
    def draft_attachment(self, body, draft_id, attachment_id):
        draft = self._draft(draft_id)
        return self._inline_attachment(self._draft_file(draft, attachment_id), draft_id)

    # DELETE drafts/<id>/attachments/<attachmentId>
    def draft_detach(self, body, draft_id, attachment_id):
        draft = self._draft(draft_id)
        att = self._draft_file(draft, attachment_id)
        draft.attachments = [a for a in draft.attachments if a is not att]
        return json_response(200, att.metadata())

    # DELETE drafts/<id>/attachments
    def draft_detach_all(self, body, draft_id):
        draft = self._draft(draft_id)
        removed, draft.attachments = draft.attachments, []
        return json_response(200, [a.metadata() for a in removed])

    # POST <draftId>/attachments/upload
    def upload(self, upload, draft_id):
        if not isinstance(upload, Upload):
            raise refusal(400, E_BODY, "The upload was not read")
        draft = self._draft(draft_id)
        self._room_for_one_more(draft)
        att = Attachment(new_id(), new_id(), self._next_order(draft), upload.filename,
                         upload.content_type or "application/octet-stream", upload.file, upload.description)
        draft.attachments.append(att)
        upload.kept = True
        return self._file_wrapper(att)


def _recipient_text(msg) -> str:
    """The recipients as one text, for filtering and sorting drafts by recipient."""
    parts = []
    for r in msg.recipients:
        contributor = r.get("contributor") or {}
        parts.append(" ".join(str(v) for v in [r.get("eDeliveryAddress")] + list(contributor.values()) if v))
    return "; ".join(parts).casefold()


# sortColumn of the drafts list -> sort key (None: by timestamp)
_DRAFT_ORDER = {"timestamp": None, "subject": lambda m: m.subject.casefold(), "recipient": _recipient_text}
