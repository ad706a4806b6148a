"""Evidences of a message's events, its archive and its evidences as ZIP files.

Evidences are worked out from the message's state at the time of asking, so
each appears as its event happens: the sending (A.1) and the delivery into the
mailbox (B.1) at once, a notice (D.1) for a letter that waits as a notice, the
deemed delivery (D.3) once its fourteen days are over unopened, the receipt
(E.1) when it is received. A letter sent through the API has the evidences of
the steps its status script has taken (SCRIPT_EVIDENCE). Whether an evidence was fetched is kept per
message. Some answers of the service write the codes without the dot; the
setting evidence_codes chooses which form this simulator writes."""

import hashlib
import io
import json
import uuid
import zipfile

from . import content

ZIP_DATE = (2024, 1, 1, 0, 0, 0)  # fixed, so that one message always gives the same bytes

# Mailbox settings that the simulator has no other use for.
MB = 1024 * 1024
DEFAULT_TOTAL_CAPACITY_MB = 1024


# The evidence a sent letter gets when its status reaches one of these.
SCRIPT_EVIDENCE = {
    "Przekazana do realizacji": "B.1",
    "Odrzucona": "A.2",
    "Doręczona": "E.1",
    "Uznana za doręczoną": "D.3",
    "Niedoręczona": "E.2",
}


def evidence_id(message_id: str, code: str) -> str:
    digest = hashlib.sha256(("evidence:%s:%s" % (message_id, code)).encode("utf-8")).digest()
    return str(uuid.UUID(bytes=digest[:16], version=4)).upper()


def _scripted_events(msg, now):
    """A.1 when the sending was accepted (a rejected one gets A.2 instead), then
    one evidence per step taken."""
    events = [] if msg.rejected() else [("A.1", msg.timestamp)]
    for status, at in msg.reached(now):
        code = SCRIPT_EVIDENCE.get(status)
        if code and all(code != seen for seen, _ in events):
            events.append((code, at))
    return events


def _events(msg, now):
    """(code, epoch) of every event that has happened to msg by now."""
    if msg.script:
        return _scripted_events(msg, now)
    events = [("A.1", msg.timestamp)]
    if not msg.incoming:
        if msg.receipt is not None and msg.receipt <= now:
            events.append(("E.1", msg.receipt))
        return events
    if msg.with_days and msg.days_override is None:
        events.append(("D.1", msg.timestamp))
        deemed = msg.deemed_at()
        if deemed is not None and deemed <= now and (not msg.opened or msg.deemed):
            events.append(("D.3", deemed))
            return events
    else:
        events.append(("B.1", msg.timestamp))
    if msg.opened and msg.receipt is not None:
        events.append(("E.1", msg.receipt))
    return events


def _written(code: str, form: str) -> str:
    if form == "plain" or (form == "mixed" and code[0] in "DE"):
        return code.replace(".", "")
    return code


class Evidence:
    __slots__ = ("evidence_id", "message_id", "code", "event", "sender", "recipient")

    def __init__(self, msg, code, event):
        self.evidence_id = evidence_id(msg.message_id, code)
        self.message_id = msg.message_id
        self.code = code
        self.event = event
        self.sender = msg.sender["eDeliveryAddress"]
        self.recipient = msg.recipients[0].get("eDeliveryAddress", "") if msg.recipients else ""

    def view(self, msg, opts, form):
        return opts.members({
            "evidenceId": self.evidence_id,
            "messageId": self.message_id,
            "createDate": opts.stamp(self.event),
            "eventDate": opts.stamp(self.event),
            "type": _written(self.code, form),
            "reasonId": None,
            "reasonDetails": [],
            "externalData": None,
            "downloaded": self.evidence_id in msg.evidences_downloaded,
            "from": self.sender,
            "to": self.recipient,
        })

    def document(self, opts) -> bytes:
        return content.xml("Evidence", [
            ("EvidenceId", self.evidence_id),
            ("MessageId", self.message_id),
            ("Type", self.code),
            ("EventDate", opts.stamp(self.event)),
            ("From", self.sender),
            ("To", self.recipient),
        ])


def evidences(msg, now):
    return [Evidence(msg, code, at) for code, at in _events(msg, now)]


def find(mailbox, evidence_id_text, now):
    for msg in mailbox.messages.values():
        for ev in evidences(msg, now):
            if ev.evidence_id == evidence_id_text:
                return msg, ev
    return None, None


def _zip(entries) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return out.getvalue()


def _entry_name(order, filename):
    """Attachments under their order: a sender's name may hold path parts."""
    base = filename.replace("\\", "/").rsplit("/", 1)[-1] or "plik"
    return "zalaczniki/%02d_%s" % (order, base)


def message_archive(msg, now, opts) -> bytes:
    """The message's JSON and its attachments."""
    entries = [("wiadomosc.json", json.dumps(msg.full_view(now, opts), ensure_ascii=False, indent=2)
                .encode("utf-8"))]
    for att in msg.attachments:
        entries.append((_entry_name(att.order, att.filename), att.content.read_all()))
    return _zip(entries)


def evidences_archive(msg, now, opts) -> bytes:
    """One XML document per evidence."""
    return _zip([("%s_%s.xml" % (ev.code, ev.evidence_id), ev.document(opts)) for ev in evidences(msg, now)])


def used_bytes(mailbox) -> int:
    total = 0
    for msg in mailbox.messages.values():
        total += len(msg.text_body.encode("utf-8")) + len(msg.subject.encode("utf-8"))
        total += sum(a.content.size for a in msg.attachments)
    return total


def settings_view(mailbox, total_mb) -> dict:
    used_mb = used_bytes(mailbox) / MB
    return {
        "phoneNumber": "",
        "email": "",
        "settings": {"totalCapacity": str(total_mb), "usedCapacity": "%.2f" % used_mb},
    }
