"""Mailboxes, folders, messages and attachments, and their JSON forms."""

import math
import uuid
from datetime import datetime
from zoneinfo import ZoneInfo

from .clock import iso_millis

DAY = 86400.0
DAYS_TO_RECEIVE = 14  # an unopened notice counts as delivered this many days after its event date

INBOX, SENT, DRAFTS, OUTBOX, TRASH = "INBOX", "SENT", "DRAFTS", "OUTBOX", "TRASH"

SYSTEM_FOLDERS = [
    # label, directoryId, name, Polish name
    (INBOX, "1", "INBOX", "Odebrane"),
    (SENT, "2", "SENT", "Wysłane"),
    (DRAFTS, "3", "DRAFT", "Robocze"),
    (OUTBOX, "4", "OUTBOX", "Do wysłania"),
    (TRASH, "5", "TRASH", "Kosz"),
]
SYSTEM_LABELS = {label for label, _, _, _ in SYSTEM_FOLDERS}
# Folders a message cannot be moved into: they belong to the sending side.
NOT_MOVE_TARGETS = {SENT, DRAFTS, OUTBOX}

STATUS_WAITING = "Czeka na doręczenie"
STATUS_DELIVERED = "Doręczona"
STATUS_DEEMED = "Uznana za doręczoną"
STATUS_SENT = "Wysłana"
STATUS_DRAFT = "Robocza"
STATUS_VERIFYING = "W trakcie weryfikacji"
STATUS_REJECTED = "Odrzucona"
# What a sent letter's status may be; a status script walks through some of them.
SENT_STATUSES = (STATUS_VERIFYING, "Przekazana do realizacji", STATUS_REJECTED, "Nadana", STATUS_SENT,
                 STATUS_WAITING, STATUS_DELIVERED, STATUS_DEEMED, "Niedoręczona")
RECEIPT_STATUSES = (STATUS_DELIVERED, STATUS_DEEMED)

CONTRIBUTOR_MEMBERS = ("companyName", "companyNameContinued", "firstName", "lastName")

WARSAW = ZoneInfo("Europe/Warsaw")


def new_id(rng=None) -> str:
    if rng is None:
        return str(uuid.uuid4()).upper()
    return str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper()


class ViewOptions:
    """How answers are written, from the settings of the moment: the forms that
    clients have met or may meet, so each can be tried against the client."""

    __slots__ = ("days_as_text", "nulls", "offsets", "drafts_label")

    def __init__(self, days_as_text=False, nulls=False, timestamp_form="utc", drafts_label=DRAFTS):
        self.days_as_text = days_as_text
        self.nulls = nulls
        self.offsets = timestamp_form == "offset"
        self.drafts_label = drafts_label

    def label(self, label: str) -> str:
        """The label a client sees for a folder kept under `label`."""
        return self.drafts_label if label == DRAFTS else label

    def folder_label(self, text: str) -> str:
        """The folder a label sent by a client names; "" when it names none."""
        if text == self.drafts_label:
            return DRAFTS
        return "" if text == DRAFTS else text

    def stamp(self, epoch: float, verbatim: str = None) -> str:
        if self.offsets:
            return datetime.fromtimestamp(epoch, WARSAW).isoformat(timespec="microseconds")
        return verbatim or iso_millis(epoch)

    def party(self, party: dict) -> dict:
        if not self.nulls:
            return party
        contributor = party.get("contributor") or {}
        return dict(party, contributor={k: contributor.get(k) for k in CONTRIBUTOR_MEMBERS})

    def members(self, obj: dict) -> dict:
        """Members without a value are left out, or sent as null."""
        if self.nulls:
            return obj
        return {k: v for k, v in obj.items() if v is not None}


class Folder:
    __slots__ = ("label", "directory_id", "name", "polish_name", "type")

    def __init__(self, label, directory_id, name, polish_name, ftype):
        self.label = label
        self.directory_id = directory_id
        self.name = name
        self.polish_name = polish_name
        self.type = ftype

    def display_name(self, folder_names: str) -> str:
        if self.type == "predefined" and folder_names != "polish":
            return self.name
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
    """A letter, an evidence, or a notice of a letter.

    A letter from a public sender to a firm or a person (`with_days`) waits
    as a notice ("Stub") until its first full fetch; fourteen days after its
    event date it counts as delivered even though nobody opened it."""

    __slots__ = ("message_id", "thread_id", "subject", "sender", "recipients", "timestamp", "timestamp_text",
                 "receipt", "receipt_text", "opened", "folder", "last_folder", "direction", "incoming",
                 "message_type", "text_body", "attachments", "shipping", "days_override", "with_days", "stub",
                 "deemed", "evidences_downloaded", "ref_to", "case_id", "additional_data", "hybrid", "task_id",
                 "script", "status_description")

    def __init__(self, message_id, subject, sender, recipients, timestamp, folder, incoming=True,
                 opened=False, text_body="", attachments=None, thread_id=None, message_type="Message",
                 shipping="electronic", timestamp_text=None, receipt=None, receipt_text=None,
                 days_override=None, with_days=False, stub=None, direction=None):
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
        self.folder = folder          # where it sits: messageLocation
        self.last_folder = None       # where it sat before the trash
        if direction is None:
            direction = INBOX if incoming else (DRAFTS if folder == DRAFTS else SENT)
        self.direction = direction    # never changes
        self.incoming = incoming
        self.message_type = message_type  # what it is once received
        self.text_body = text_body
        self.attachments = attachments or []
        self.shipping = shipping
        self.days_override = days_override
        self.with_days = (with_days and incoming and message_type == "Message") or days_override is not None
        self.stub = (self.with_days and not opened) if stub is None else stub
        self.deemed = False
        self.evidences_downloaded = set()  # ids of the evidences fetched so far
        # what a sender wrote besides subject, text and files
        self.ref_to = None            # refToMessageId
        self.case_id = None
        self.additional_data = None   # the sender's own string -> string map
        self.hybrid = None            # hybridShipment, kept as sent
        # a letter sent through the API
        self.task_id = None           # messageTaskId
        self.script = None            # [(status, epoch)]: the sent copy's way on the service clock
        self.status_description = None  # reasons of a rejection, ";"-separated

    def deemed_at(self):
        if not self.with_days or self.days_override is not None:
            return None
        return self.timestamp + DAYS_TO_RECEIVE * DAY

    def reached(self, now: float):
        """The steps of the status script taken by now; the first one always is."""
        return [step for i, step in enumerate(self.script) if i == 0 or step[1] <= now]

    def rejected(self) -> bool:
        return bool(self.script) and any(status == STATUS_REJECTED for status, _ in self.script)

    def receipt_at(self, now: float):
        if self.script:
            return next((at for status, at in self.reached(now) if status in RECEIPT_STATUSES), None)
        if self.receipt is not None:
            return self.receipt
        deemed = self.deemed_at()
        if deemed is not None and now >= deemed:
            return deemed
        return None

    def days_to_receive(self, now: float):
        if self.days_override is not None:
            return self.days_override
        if not self.with_days:
            return None
        if self.opened:
            return 0
        elapsed = max(0.0, now - self.timestamp) / DAY
        return max(0, DAYS_TO_RECEIVE - int(math.floor(elapsed)))

    def status(self, now: float) -> str:
        if self.script:
            return self.reached(now)[-1][0]
        if not self.incoming:
            return STATUS_DRAFT if self.direction == DRAFTS else STATUS_SENT
        if self.opened:
            return STATUS_DEEMED if self.deemed else STATUS_DELIVERED
        deemed = self.deemed_at()
        if deemed is not None and now >= deemed:
            return STATUS_DEEMED
        return STATUS_WAITING

    def receive(self, now: float) -> bool:
        """A full fetch is the legal act of receiving: only the first one counts.
        A notice past its fourteen days keeps the date it was deemed delivered."""
        if self.opened:
            return False
        self.opened = True
        self.stub = False
        if self.incoming and self.receipt is None:
            deemed = self.deemed_at()
            if deemed is not None and now >= deemed:
                self.receipt = deemed
                self.deemed = True
            else:
                self.receipt = now
        return True

    def move_to(self, folder: str):
        if folder == TRASH:
            self.last_folder = self.folder
        self.folder = folder

    def labels(self, opts: ViewOptions) -> list:
        return [{"label": opts.label(self.direction), "messageLocation": opts.label(self.folder)}]

    def control_view(self, now: float, opts: ViewOptions, with_id=False) -> dict:
        days = self.days_to_receive(now)
        if days is not None and opts.days_as_text:
            days = str(days)
        control = {"messageId": self.message_id} if with_id else {}
        control.update({
            "opened": self.opened,
            "status": None if self.stub else self.status(now),
            "messageType": "Stub" if self.stub else self.message_type,
        })
        if not with_id:
            control["daysToReceive"] = days
        control["labels"] = None if self.stub else self.labels(opts)
        control = opts.members(control)
        if self.task_id:
            control["messageTaskId"] = self.task_id
        if self.status_description and control.get("status") == STATUS_REJECTED:
            control["statusDescription"] = self.status_description
        return control

    def metadata_view(self, now: float, opts: ViewOptions) -> dict:
        stamp = opts.stamp(self.timestamp, self.timestamp_text)
        receipt = self.receipt_at(now)
        if receipt is not None:
            receipt = opts.stamp(receipt, self.receipt_text if receipt == self.receipt else None)
        meta = opts.members({
            "messageId": self.message_id,
            "subject": self.subject,
            "threadId": self.thread_id,
            "from": opts.party(self.sender),
            "to": [opts.party(r) for r in self.recipients],
            "timestamp": stamp,
            "submissionDate": stamp,
            "eventDate": stamp,
            "receiptDate": receipt,
            "shippingService": self.shipping,
        })
        meta.update(self._written_members())
        return {"messageMetadata": meta, "messageControlData": self.control_view(now, opts)}

    def _written_members(self) -> dict:
        """Members a sender may set, shown only when set: the seed's letters have none."""
        written = {"refToMessageId": self.ref_to, "caseId": self.case_id, "additionalData": self.additional_data,
                   "hybridShipment": self.hybrid}
        return {k: v for k, v in written.items() if v is not None}

    def minimal_view(self) -> dict:
        meta = {"messageId": self.message_id}
        if self.thread_id:
            meta["threadId"] = self.thread_id
        return {"messageMetadata": meta}

    def full_view(self, now: float, opts: ViewOptions) -> dict:
        view = self.metadata_view(now, opts)
        view["textBody"] = self.text_body
        view["attachments"] = [a.entry() for a in self.attachments]
        return view

    def attachment(self, attachment_id):
        for a in self.attachments:
            if a.attachment_id == attachment_id:
                return a
        return None


def display_name(party: dict) -> str:
    """A party as a person reads it: the firm's name with its continuation, or first and last name."""
    c = party.get("contributor") or {}
    if c.get("companyName"):
        return " ".join(v for v in (c.get("companyName"), c.get("companyNameContinued")) if v)
    return " ".join(v for v in (c.get("firstName"), c.get("lastName")) if v)


def party_texts(party: dict) -> list:
    """What may name a party: its address, its display name, and a firm's name without the continuation."""
    texts = [party.get("eDeliveryAddress") or "", display_name(party)]
    company = (party.get("contributor") or {}).get("companyName")
    if company and company != texts[1]:
        texts.append(company)
    return [t for t in texts if t]


class Mailbox:
    def __init__(self, address: str, name: str, owner: dict = None, public: bool = False):
        self.address = address
        self.name = name
        self.owner = owner or {"companyName": name}
        self.public = public  # a public entity: its letters from other public senders are no notices
        self.folders = [Folder(label, did, en, pl, "predefined") for label, did, en, pl in SYSTEM_FOLDERS]
        self.messages = {}
        self.tasks = {}  # messageTaskId -> sending.SendTask
        self.rules = []  # rules.Rule, in the order they are tried
        self._order = None
        self._next_dir = 101
        self._next_rule = 1

    def as_party(self) -> dict:
        return {"eDeliveryAddress": self.address, "contributor": dict(self.owner)}

    def add_folder(self, name: str, label: str) -> Folder:
        if self.folder(label):
            raise ValueError("label %s already exists" % label)
        f = Folder(label, str(self._next_dir), name, name, "defined")
        self._next_dir += 1
        self.folders.append(f)
        return f

    @staticmethod
    def rename_folder(folder: Folder, name: str):
        folder.name = folder.polish_name = name

    def delete_folder(self, folder: Folder, messages="inbox", rules="drop"):
        """A user folder goes. Its messages return to their own side's folder (INBOX, SENT, DRAFTS),
        or with messages="trash" go to the trash; letters in the trash that came from it are restored
        to their own side's folder. Rules filing into it go too, or with rules="keep" stay and point
        at nothing."""
        for m in self.messages.values():
            if m.folder == folder.label:
                m.folder = TRASH if messages == "trash" else m.direction
                m.last_folder = None
            elif m.folder == TRASH and m.last_folder == folder.label:
                m.last_folder = None
        self.folders = [f for f in self.folders if f is not folder]
        if rules == "drop":
            self.rules = [r for r in self.rules if r.directory_id != folder.directory_id]

    def folder(self, label):
        for f in self.folders:
            if f.label == label:
                return f
        return None

    def folder_by_id(self, directory_id):
        for f in self.folders:
            if f.directory_id == directory_id:
                return f
        return None

    def add_rule(self, rule):
        rule.rule_id = str(self._next_rule)
        self._next_rule += 1
        self.rules.append(rule)
        return rule

    def rule(self, rule_id):
        for r in self.rules:
            if r.rule_id == rule_id:
                return r
        return None

    def add_message(self, msg: Message):
        self.messages[msg.message_id] = msg
        self._order = None

    def remove_message(self, message_id: str):
        del self.messages[message_id]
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

    @staticmethod
    def directory_view(f: Folder, folder_names: str, opts: ViewOptions) -> dict:
        return {"directoryId": f.directory_id, "name": f.display_name(folder_names), "label": opts.label(f.label),
                "type": f.type}

    def directories_view(self, folder_names: str, opts: ViewOptions) -> list:
        return [self.directory_view(f, folder_names, opts) for f in self.folders]

    def folders_view(self, folder_names: str, opts: ViewOptions) -> list:
        counts = self.counts()
        return [dict(self.directory_view(f, folder_names, opts), numberOfUnreadMessages=counts[f.label][0],
                     total=counts[f.label][1]) for f in self.folders]
