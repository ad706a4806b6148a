"""Filters and order of the message list (GET messages), all optional and
combined with AND:

- sender, recipient: the party's e-Delivery address or name (a firm's name,
  with or without its continuation, or first and last name); subject;
  a part of it, case aside, or with filter_match "exact" the whole of it;
- attachments=true|false;
- submissionDateFrom/To, eventDateFrom/To, receiptDateFrom/To: ISO 8601, a
  day (2026-03-01: from its start, to its end, UTC) or a time; both ends
  included, to the millisecond the answers show; a message without that
  date (no receiptDate yet) is outside every range on it;
- sortColumn timestamp (default) | submissionDate | eventDate | receiptDate |
  subject (Polish alphabetical order), sortDirection desc (default) | asc;
  messages without a receiptDate come last when sorted by it.

A bad value is the API's 400 naming the parameter."""

import functools
import re
from datetime import date, datetime, timezone

from .clock import parse_iso
from .codes import E_PARAMETER
from .model import DAY, party_texts
from .response import refusal

TEXT_FILTERS = ("sender", "recipient", "subject")
DATE_FIELDS = ("submissionDate", "eventDate", "receiptDate")
SORT_COLUMNS = ("timestamp", "submissionDate", "eventDate", "receiptDate", "subject")
DIRECTIONS = ("asc", "desc")
_DAY = re.compile(r"\d{4}-?\d{2}-?\d{2}")
# a letter with a mark becomes its base letter and a character above every other one
_AFTER_BASE = {ord(c): base + "\U0010FFFF" for c, base in zip("ąćęłńóś", "acelnos")}
_AFTER_BASE.update({ord("ź"): "z\U0010FFFE", ord("ż"): "z\U0010FFFF"})


def millis(epoch: float) -> int:
    """The whole milliseconds an answer shows for a time."""
    return int(round(epoch * 1e6)) // 1000


def _texts(field):
    if field == "sender":
        return lambda m: party_texts(m.sender)
    if field == "recipient":
        return lambda m: [t for r in m.recipients for t in party_texts(r)]
    return lambda m: [m.subject or ""]


def _text_test(texts, wanted, exact):
    needle = wanted.strip().casefold()
    if exact:
        return lambda m: any(t.casefold() == needle for t in texts(m))
    return lambda m: any(needle in t.casefold() for t in texts(m))


def _date_of(field, now):
    if field == "receiptDate":
        return lambda m: m.receipt_at(now)
    return lambda m: m.timestamp  # the service's submission and event dates are the letter's timestamp


def _bound(name, text, end) -> int:
    """A range end in milliseconds: a day stands for its first or its last millisecond."""
    text = text.strip()
    try:
        if _DAY.fullmatch(text):
            start = datetime.combine(date.fromisoformat(text), datetime.min.time(), timezone.utc).timestamp()
            return millis(start + DAY) - 1 if end else millis(start)
        return millis(parse_iso(text))
    except (ValueError, OverflowError):
        raise refusal(400, E_PARAMETER, "Parameter %s must be an ISO 8601 day or time (2026-03-01 or "
                      "2026-03-01T10:00:00Z), not %r" % (name, text)) from None


def _date_test(date_of, low, high):
    def test(m):
        at = date_of(m)
        if at is None:
            return False
        ms = millis(at)
        return (low is None or ms >= low) and (high is None or ms <= high)
    return test


def _boolean(name, text):
    if text not in ("true", "false"):
        raise refusal(400, E_PARAMETER, "Parameter %s must be true or false" % name)
    return text == "true"


def tests(param, now, exact=False) -> list:
    """The tests a message must pass; `param(name)` gives a query parameter or None."""
    found = []
    for field in TEXT_FILTERS:
        wanted = param(field)
        if wanted and wanted.strip():
            found.append(_text_test(_texts(field), wanted, exact))
    files = param("attachments")
    if files:
        with_files = _boolean("attachments", files)
        found.append(lambda m: bool(m.attachments) == with_files)
    for field in DATE_FIELDS:
        low, high = param(field + "From"), param(field + "To")
        low = _bound(field + "From", low, False) if low else None
        high = _bound(field + "To", high, True) if high else None
        if low is not None or high is not None:
            found.append(_date_test(_date_of(field, now), low, high))
    return found


@functools.lru_cache(maxsize=1 << 17)
def subject_key(text: str) -> str:
    """Polish alphabetical order, case aside: ą after every a..., ł after every l..., ź and then ż after
    every z...; digits, spaces and signs before letters."""
    folded = text.casefold()
    return folded if folded.isascii() else folded.translate(_AFTER_BASE)


def order(param, now):
    """The sort key of sortColumn (None: the list's own order, by timestamp); the direction is checked
    here and applied by the list."""
    column = param("sortColumn") or "timestamp"
    if column not in SORT_COLUMNS:
        raise refusal(400, E_PARAMETER, "Parameter sortColumn must be one of " + ", ".join(SORT_COLUMNS))
    direction = param("sortDirection")
    if direction and direction.lower() not in DIRECTIONS:
        raise refusal(400, E_PARAMETER, "Parameter sortDirection must be asc or desc")
    if column == "receiptDate":
        return lambda m: m.receipt_at(now)
    if column == "subject":
        return lambda m: subject_key(m.subject or "")
    return None
