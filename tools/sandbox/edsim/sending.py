"""Send tasks: what happens to a letter after POST messages or POST drafts/send.

A task stays PENDING for `task_pending_polls` polls of its status, then it
runs: each recipient is accepted or refused, and each accepted one becomes a
letter of its own. The sender's SENT gets one copy per accepted recipient,
whose status walks a script on the service clock (`sent_status_script`, or
`rejected_status_script` for a recipient in `rejected_recipients`); a
recipient that is a mailbox of this simulator finds the letter in its INBOX,
or where its rules file it.
Both hold the sender's threadId, refToMessageId, caseId and additionalData."""

import copy

from . import bae, rules
from .codes import E_ADDRESS_INACTIVE, E_ADDRESS_REFUSED, E_ADDRESS_UNKNOWN
from .model import INBOX, SENT, Attachment, Message, new_id

PENDING, FINISHED = "PENDING", "FINISHED"


class SendTask:
    __slots__ = ("task_id", "letter", "sent_at", "polls_left", "results")

    def __init__(self, letter, sent_at, polls):
        self.task_id = new_id()
        self.letter = letter        # a draft-like Message, copied when the task began
        self.sent_at = sent_at      # service clock: the letters' timestamp, the scripts' start
        self.polls_left = polls
        self.results = None         # one element per recipient, once finished

    def result_view(self) -> list:
        """While PENDING the answer is an empty list: nothing has been decided yet."""
        return list(self.results or [])


def start(service, mb, letter, now) -> SendTask:
    snapshot = copy.copy(letter)  # a kept draft may change while the task waits
    snapshot.recipients = [dict(r) for r in letter.recipients]
    snapshot.attachments = list(letter.attachments)
    task = SendTask(snapshot, now, service.config["task_pending_polls"])
    mb.tasks[task.task_id] = task
    if task.polls_left == 0:
        _finish(service, mb, task)
    return task


def poll(service, mb, task) -> str:
    """One status poll: counts down the PENDING answers, then runs the task."""
    if task.results is None:
        if task.polls_left > 0:
            task.polls_left -= 1
            return PENDING
        _finish(service, mb, task)
    return FINISHED


def refusal_of(service, recipient: dict):
    """(code, description) when the recipient is refused, else None. A hybrid
    letter goes on paper, so only e-Delivery addresses are checked."""
    address = recipient.get("eDeliveryAddress")
    if not address:
        return None
    if address in service.config["refused_recipients"]:
        return E_ADDRESS_REFUSED, "Doręczenie na adres %s jest zablokowane" % address
    if service.mailbox(address) is not None:
        return None
    found = bae.entry(address)
    if found is None:
        return E_ADDRESS_UNKNOWN, "Adres %s nie istnieje w bazie adresów elektronicznych" % address
    if found.status != bae.ACTIVE:
        return E_ADDRESS_INACTIVE, "Adres %s jest nieaktywny (%s)" % (address, found.status)
    return None


def _finish(service, mb, task):
    letter = task.letter
    thread = letter.thread_id or (new_id() if service.config["create_thread_id"] else None)
    results = []
    for recipient in letter.recipients:
        addressee = {k: recipient[k] for k in ("eDeliveryAddress", "address") if k in recipient}
        refused = refusal_of(service, recipient)
        if refused:
            results.append({"addressee": addressee, "error": refused[0], "error_description": refused[1]})
            continue
        message_id = _deliver(service, mb, task, recipient, thread)
        results.append({"messageId": message_id, "addressee": addressee})
    task.results = results


def _deliver(service, mb, task, recipient, thread) -> str:
    """The sent copy for one recipient, and the letter in the recipient's INBOX
    when that is a mailbox here and the letter is not to be rejected."""
    cfg = service.config
    letter = task.letter
    address = recipient.get("eDeliveryAddress")
    rejected = bool(address) and address in cfg["rejected_recipients"]
    sent = _letter(letter, new_id(), letter.sender, [recipient], task.sent_at, SENT, thread)
    sent.task_id = task.task_id
    script = cfg["rejected_status_script"] if rejected else cfg["sent_status_script"]
    sent.script = [(status, task.sent_at + seconds) for status, seconds in script]
    sent.status_description = cfg["rejection_description"] if rejected else None
    mb.add_message(sent)
    target = service.mailbox(address) if address and letter.shipping == "electronic" else None
    if target is not None and not rejected:
        arrived = _letter(letter, new_id(), mb.as_party(), [target.as_party()], task.sent_at, INBOX, thread,
                          notice=mb.public and not target.public)
        rules.file_arrival(target, arrived, cfg["rule_conditions"])
        target.add_message(arrived)
    return sent.message_id


def _letter(letter, message_id, sender, recipients, sent_at, folder, thread, notice=False) -> Message:
    incoming = folder == INBOX
    msg = Message(message_id, letter.subject, sender, recipients, sent_at, folder, incoming=incoming,
                  opened=not incoming, text_body=letter.text_body, shipping=letter.shipping, with_days=notice,
                  attachments=[Attachment(a.attachment_id, a.file_id, a.order, a.filename, a.content_type,
                                          a.content, a.description) for a in letter.attachments])
    msg.thread_id = thread
    msg.ref_to = letter.ref_to
    msg.case_id = letter.case_id
    msg.additional_data = dict(letter.additional_data) if letter.additional_data else None
    msg.hybrid = letter.hybrid
    return msg
