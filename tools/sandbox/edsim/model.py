"""Mailboxes, folders, messages and attachments, and their JSON forms."""

import math
import uuid

from .clock import iso_millis

DAYS_TO_RECEIVE = 14  # an unopened message counts as delivered after this many days

SYSTEM_FOLDERS = [
    # label, directoryId, Polish name
    ("INBOX", "1", "Odebrane"),
    ("SENT", "2", "Wysłane"),
    ("DRAFT", "3", "Robocze"),
    ("OUTBOX", "4", "Do wysłania"),
    ("TRASH", "5", "Kosz"),
]
SYSTEM_LABELS = {label for label, _, _ in SYSTEM_FOLDERS}
# Folders a message cannot be moved into: they belong to the sending side.
NOT_MOVE_TARGETS = {"SENT", "DRAFT", "OUTBOX"}

STATUS_WAITING = "Czeka na doręczenie"
STATUS_DELIVERED = "Doręczona"
STATUS_DEEMED = "Uznana za doręczoną"
STATUS_SENT = "Wysłana"
STATUS_DRAFT = "Robocza"


def new_id(rng=None) -> str:
    if rng is None:
        return str(uuid.uuid4()).upper()
    return str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper()


class Folder:
    __slots__ = ("label", "directory_id", "polish_name", "type")

    def __init__(self, label, directory_id, polish_name, ftype):
        self.label = label
        self.directory_id = directory_id
        self.polish_name = polish_name
        self.type = ftype

    def display_name(self, folder_names: str) -> str:
        if self.type == "predefined" and folder_names != "polish":
            return self.label
        return self.polish_name


class Attachment:
    __slots__ = ("attachment_id", "file_id", "order", "filename", "content_type", "content", "description")

    def __init__(self, attachment_id, file_id, order, filename, content_type, content, description=""):
        self.attachment_id = attachment_id
        self.file_id = file_id
        self.order = order
        self.filename = filename
        self.content_type = content_type
        self.content = content
        self.description = description

    def metadata(self) -> dict:
        return {
            "fileId": self.file_id,
            "filename": self.filename,
            "contentType": self.content_type,
            "size": self.content.size,
            "alg": "SHA-256",
            "hash": self.content.digest_b64(),
            "description": self.description,
        }

    def entry(self) -> dict:
        return {"order": self.order, "attachmentId": self.attachment_id,
                "file": {"fileMetadata": self.metadata()}}


class Message:
    __slots__ = ("message_id", "thread_id", "subject", "sender", "recipients", "timestamp", "timestamp_text",
                 "receipt", "receipt_text", "opened", "folder", "incoming", "message_type", "text_body",
                 "attachments", "shipping", "days_override")

    def __init__(self, message_id, subject, sender, recipients, timestamp, folder, incoming=True,
                 opened=False, text_body="", attachments=None, thread_id=None, message_type="Message",
                 shipping="electronic", timestamp_text=None, receipt=None, receipt_text=None,
                 days_override=None):
        self.message_id = message_id
        self.thread_id = thread_id or message_id
        self.subject = subject
        self.sender = sender          # {"eDeliveryAddress", "contributor": {...}}
        self.recipients = recipients  # list of the same shape
        self.timestamp = timestamp    # epoch seconds on the service clock
        self.timestamp_text = timestamp_text  # kept verbatim for seed data written without fractions
        self.receipt = receipt
        self.receipt_text = receipt_text
        self.opened = opened
        self.folder = folder
        self.incoming = incoming
        self.message_type = message_type
        self.text_body = text_body
        self.attachments = attachments or []
        self.shipping = shipping
        self.days_override = days_override

    def ts_text(self) -> str:
        return self.timestamp_text or iso_millis(self.timestamp)

    def days_to_receive(self, now: float) -> int:
        if self.days_override is not None:
            return self.days_override
        if self.opened or not self.incoming:
            return 0
        elapsed = max(0.0, now - self.timestamp) / 86400.0
        return max(0, DAYS_TO_RECEIVE - int(math.floor(elapsed)))

    def status(self, now: float) -> str:
        if not self.incoming:
            return STATUS_DRAFT if self.folder == "DRAFT" else STATUS_SENT
        if self.opened:
            return STATUS_DELIVERED
        if self.days_override is None and self.days_to_receive(now) == 0:
            return STATUS_DEEMED
        return STATUS_WAITING

    def receive(self, now: float) -> bool:
        """A full fetch is the legal act of receiving: only the first one counts."""
        if self.opened:
            return False
        self.opened = True
        if self.incoming and self.receipt is None:
            self.receipt = now
        return True

    def labels(self) -> list:
        return [{"label": self.folder, "messageLocation": self.folder}]

    def metadata_view(self, now: float, days_as_text: bool = False) -> dict:
        meta = {
            "messageId": self.message_id,
            "subject": self.subject,
            "threadId": self.thread_id,
            "from": self.sender,
            "to": self.recipients,
            "timestamp": self.ts_text(),
            "submissionDate": self.ts_text(),
            "eventDate": self.ts_text(),
            "shippingService": self.shipping,
        }
        if self.receipt is not None:
            meta["receiptDate"] = self.receipt_text or iso_millis(self.receipt)
        days = self.days_to_receive(now)
        control = {
            "opened": self.opened,
            "status": self.status(now),
            "messageType": self.message_type,
            "daysToReceive": str(days) if days_as_text else days,
            "labels": self.labels(),
        }
        return {"messageMetadata": meta, "messageControlData": control}

    def minimal_view(self) -> dict:
        return {"messageMetadata": {"messageId": self.message_id, "threadId": self.thread_id}}

    def full_view(self, now: float, days_as_text: bool = False) -> dict:
        view = self.metadata_view(now, days_as_text)
        view["textBody"] = self.text_body
        view["attachments"] = [a.entry() for a in self.attachments]
        return view

    def attachment(self, attachment_id):
        for a in self.attachments:
            if a.attachment_id == attachment_id:
                return a
        return None


class Mailbox:
    def __init__(self, address: str, name: str, owner: dict = None):
        self.address = address
        self.name = name
        self.owner = owner or {"companyName": name}
        self.folders = [Folder(label, did, pl, "predefined") for label, did, pl in SYSTEM_FOLDERS]
        self.messages = {}
        self._order = None
        self._next_dir = 101

    def as_party(self) -> dict:
        return {"eDeliveryAddress": self.address, "contributor": dict(self.owner)}

    def add_folder(self, name: str, label: str) -> Folder:
        if self.folder(label):
            raise ValueError("label %s already exists" % label)
        f = Folder(label, str(self._next_dir), name, "defined")
        self._next_dir += 1
        self.folders.append(f)
        return f

    def folder(self, label):
        for f in self.folders:
            if f.label == label:
                return f
        return None

    def add_message(self, msg: Message):
        self.messages[msg.message_id] = msg
        self._order = None

    def changed(self):
        self._order = None

    def newest_first(self):
        if self._order is None:
            self._order = sorted(self.messages.values(), key=lambda m: (-m.timestamp, m.message_id))
        return self._order

    def counts(self) -> dict:
        counts = {f.label: [0, 0] for f in self.folders}
        for m in self.messages.values():
            c = counts.get(m.folder)
            if c is not None:
                c[1] += 1
                if not m.opened:
                    c[0] += 1
        return counts

    def folders_view(self, folder_names: str) -> list:
        counts = self.counts()
        return [{
            "directoryId": f.directory_id,
            "name": f.display_name(folder_names),
            "label": f.label,
            "type": f.type,
            "numberOfUnreadMessages": counts[f.label][0],
            "total": counts[f.label][1],
        } for f in self.folders]
