"""A Message as a sender writes it, for POST messages and drafts.

The body is checked and turned into a draft-like Message (direction and
folder DRAFTS). `parse` checks what any letter must satisfy, a draft too
(member types, text and subject lengths, attachments); `check_sendable` adds
what a letter needs to leave (a shipping service, the mailbox as sender,
complete recipients). Refusals are the API's 400 with codes from codes.py."""

import base64
import binascii
import json

from .codes import (E_ATTACHMENTS, E_BASE64, E_BODY, E_FILE_ID, E_MESSAGE, E_NO_RECIPIENT, E_NOT_FOUND, E_RECIPIENT,
                    E_RECIPIENTS, E_SENDER, E_SHIPPING, E_SUBJECT, E_TEXT, E_TOO_LARGE)
from .content import BytesContent
from .model import DRAFTS, Attachment, Message, new_id
from .response import refusal

MAX_TEXT = 5000
MAX_ATTACHMENTS = 100
SHIPPING_SERVICES = ("electronic", "hybrid")
POSTAL_MEMBERS = ("country", "postalCode", "city", "street")  # required members of Address


def read_json(body: bytes, code=E_MESSAGE, what="a Message object"):
    try:
        value = json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        raise refusal(400, code, "Body must be " + what) from None
    if not isinstance(value, dict):
        raise refusal(400, code, "Body must be " + what)
    return value


def _member(obj, key, kind, what):
    """obj[key] when it is of `kind`, None when absent or null."""
    value = obj.get(key)
    if value is not None and (not isinstance(value, kind) or isinstance(value, bool)):
        raise refusal(400, E_MESSAGE, "%s must be %s" % (key, what))
    return value


def _text(obj, key):
    return _member(obj, key, str, "a text") or ""


def parse(obj: dict, mb, config, now, message_id=None, known=None, sending=False) -> Message:
    """A draft-like Message of `mb` from a Message body. `known`: a draft's
    attachments by id, which entries may name by attachmentId alone; `sending`:
    `from` must name the mailbox (a draft may leave it out)."""
    meta = _member(obj, "messageMetadata", dict, "an object") or {}
    text = _text(obj, "textBody")
    subject = _text(meta, "subject")
    if len(text) > MAX_TEXT:
        raise refusal(400, E_TEXT, "textBody holds %d characters, at most %d are allowed" % (len(text), MAX_TEXT))
    if len(subject) > config["subject_limit"]:
        raise refusal(400, E_SUBJECT, "subject holds %d characters, at most %d are allowed"
                      % (len(subject), config["subject_limit"]))
    msg = Message(message_id or new_id(), subject, _sender(meta, mb, sending), _recipients(meta), now, DRAFTS,
                  incoming=False, opened=True, text_body=text,
                  attachments=_attachments(obj.get("attachments"), config, known),
                  shipping=_member(meta, "shippingService", str, "a text"))
    msg.thread_id = _member(meta, "threadId", str, "a text") or None
    msg.ref_to = _member(meta, "refToMessageId", str, "a text") or None
    msg.case_id = _member(meta, "caseId", str, "a text") or None
    msg.additional_data = _additional_data(meta)
    msg.hybrid = _member(meta, "hybridShipment", dict, "an object")
    return msg


def _sender(meta, mb, required) -> dict:
    """The mailbox's own party; a `from` naming another mailbox is refused."""
    given = _member(meta, "from", dict, "an object") or {}
    address = _member(given, "eDeliveryAddress", str, "a text")
    if (address or required) and address != mb.address:
        raise refusal(400, E_SENDER, "messageMetadata.from.eDeliveryAddress %s is not this mailbox %s"
                      % (address or "(missing)", mb.address))
    party = mb.as_party()
    if isinstance(given.get("address"), dict):
        party["address"] = given["address"]  # the sender's postal address, needed for hybrid letters
    return party


def _recipients(meta) -> list:
    to = _member(meta, "to", list, "a list") or []
    for entry in to:
        if not isinstance(entry, dict):
            raise refusal(400, E_MESSAGE, "to must be a list of objects")
        _member(entry, "eDeliveryAddress", str, "a text")
    return [dict(entry) for entry in to]


def _additional_data(meta):
    data = _member(meta, "additionalData", dict, "an object")
    if data is not None and not all(isinstance(v, str) for v in data.values()):
        raise refusal(400, E_MESSAGE, "additionalData must map texts to texts")
    return data


def _attachments(items, config, known) -> list:
    if items is None:
        return []
    if not isinstance(items, list):
        raise refusal(400, E_MESSAGE, "attachments must be a list")
    if len(items) > MAX_ATTACHMENTS:
        raise refusal(400, E_ATTACHMENTS, "%d attachments, at most %d are allowed" % (len(items), MAX_ATTACHMENTS))
    result = []
    for number, item in enumerate(items, start=1):
        if not isinstance(item, dict):
            raise refusal(400, E_MESSAGE, "every attachment must be an object")
        order = _member(item, "order", int, "an integer") or number
        reference = _reference(item, known)
        if reference is not None:
            result.append(Attachment(reference.attachment_id, reference.file_id, order, reference.filename,
                                     reference.content_type, reference.content, reference.description))
        else:
            result.append(file_data(item.get("file"), config, order))
    return result


def _reference(item, known):
    """An entry that names a draft's attachment by id and carries no content."""
    file = item.get("file")
    if known is None or not item.get("attachmentId") or (isinstance(file, dict) and "file" in file):
        return None
    found = known.get(item["attachmentId"])
    if found is None:
        raise refusal(400, E_NOT_FOUND, "The draft has no attachment %s" % item["attachmentId"])
    return found


def file_data(data, config, order) -> Attachment:
    """A FileData object {fileMetadata, file: Base64} as a new attachment."""
    meta = data.get("fileMetadata") if isinstance(data, dict) else None
    if not isinstance(meta, dict) or not isinstance(meta.get("fileId"), str) or not meta["fileId"]:
        raise refusal(400, E_FILE_ID, "Every attachment needs file.fileMetadata.fileId")
    if not isinstance(data.get("file"), str):
        raise refusal(400, E_BASE64, "Attachment %s has no Base64 content in file.file" % meta["fileId"])
    content = decode_base64(data["file"], config["inline_limit"], meta["fileId"])
    texts = {k: meta.get(k) if isinstance(meta.get(k), str) else "" for k in ("filename", "contentType",
                                                                          "description")}
    return Attachment(new_id(), meta["fileId"], order, texts["filename"],
                      texts["contentType"] or "application/octet-stream", BytesContent(content),
                      texts["description"])


def decode_base64(text: str, limit: int, file_id: str) -> bytes:
    """Standard padded Base64; CR and LF anywhere are skipped (MIME-style wrapping)."""
    compact = text.replace("\r", "").replace("\n", "")
    size = len(compact) // 4 * 3 - compact[-2:].count("=")
    if size > limit:
        raise refusal(400, E_TOO_LARGE, "Rozmiar załącznika %s (%d B) przekracza limit %d B – użyj przesyłania "
                      "przez attachments/upload" % (file_id, size, limit))
    try:
        return base64.b64decode(compact, validate=True)
    except (binascii.Error, ValueError):
        raise refusal(400, E_BASE64, "The content of attachment %s is not Base64" % file_id) from None


def check_sendable(msg: Message, config, draft_id=None):
    """What a letter needs to be sent; a draft's refusals name the draft."""
    problem = _unsendable(msg, config)
    if problem:
        raise refusal(400, problem[0], problem[1], draft_id)


def _unsendable(msg, config):
    """(code, text) of the first thing that keeps the letter from leaving, or None."""
    if msg.shipping not in SHIPPING_SERVICES:
        return E_SHIPPING, "messageMetadata.shippingService must be electronic or hybrid"
    if not msg.recipients:
        return E_NO_RECIPIENT, "messageMetadata.to names no recipient"
    if len(msg.recipients) > config["max_recipients"]:
        return E_RECIPIENTS, "%d recipients, at most %d are allowed" % (len(msg.recipients),
                                                                        config["max_recipients"])
    for number, entry in enumerate(msg.recipients, start=1):
        if msg.shipping == "electronic" and not entry.get("eDeliveryAddress"):
            return E_RECIPIENT, "Recipient %d has no eDeliveryAddress" % number
        if msg.shipping == "hybrid" and not _postal(entry.get("address")):
            return E_RECIPIENT, "Recipient %d of a hybrid letter needs an address with %s" % (
                number, ", ".join(POSTAL_MEMBERS))
    if msg.shipping == "hybrid" and not _postal(msg.sender.get("address")):
        return E_RECIPIENT, "A hybrid letter needs the sender's postal address in from.address"
    return None


def _postal(address) -> bool:
    return isinstance(address, dict) and all(isinstance(address.get(k), str) and address[k]
                                             for k in POSTAL_MEMBERS)


def send_draft_id(body: bytes) -> str:
    """The messageId of a SendDraft body."""
    request = read_json(body, E_BODY, 'a SendDraft object {"messageId"}')
    if not isinstance(request.get("messageId"), str) or not request["messageId"]:
        raise refusal(400, E_BODY, 'Body must be a SendDraft object {"messageId"}')
    return request["messageId"]
