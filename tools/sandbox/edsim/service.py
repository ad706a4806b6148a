"""Everything the simulator knows, behind one lock: mailboxes, tokens, settings,
fault rules and the request log."""

import json
import os
import shutil
import threading
import time

from . import seed
from .clock import ServiceClock, iso_millis
from .faults import FaultRules
from .model import SENT_STATUSES, Mailbox, ViewOptions
from .registry import Registry

INLINE_LIMIT_MIB = 15 * 1024 * 1024
UPLOAD_LIMIT = 500 * 1024 * 1024  # the web form's 500 MiB per file

DEFAULTS = {
    "page_size": 20,
    "page_cap": 0,
    "expires_in": 300,
    "clock_offset": 0.0,
    "sntp_silent": False,
    "busy_form": "object",
    "folder_names": "labels",
    "days_to_receive_form": "integer",
    "drafts_label": "DRAFTS",
    "timestamp_form": "utc",
    "null_members": False,
    "base64_wrap": False,
    "inline_limit": INLINE_LIMIT_MIB,
    "warning": "",
    "evidence_codes": "mixed",
    "total_capacity": 1024,
    # sending and drafts
    "subject_limit": 255,
    "max_recipients": 15,
    "upload_limit": UPLOAD_LIMIT,
    "nearly_full": False,
    "task_pending_polls": 1,
    "refused_recipients": [],
    "rejected_recipients": [],
    "create_thread_id": True,
    "sent_status_script": [["W trakcie weryfikacji", 0], ["Przekazana do realizacji", 5], ["Doręczona", 30]],
    "rejected_status_script": [["W trakcie weryfikacji", 0], ["Odrzucona", 5]],
    "rejection_description": "Załącznik w niedozwolonym formacie;Przesyłka nie spełnia wymogów formalnych",
    "draft_after_send": "delete",
    "put_without_attachments": "clear",
    "unknown_id_status": 404,
    "se_offset_base": 0,
    # message list filters
    "list_filters": True,
    "filter_match": "contains",
    # user folders and rules
    "directory_post_answer": "list",
    "deleted_folder_messages": "inbox",
    "rule_conditions": "all",
    "rules_of_deleted_folder": "drop",
}

_CHOICES = {
    "busy_form": ("object", "array"),
    "folder_names": ("labels", "polish"),
    "days_to_receive_form": ("integer", "string"),
    "drafts_label": ("DRAFTS", "DRAFT"),
    "timestamp_form": ("utc", "offset"),
    "evidence_codes": ("dotted", "plain", "mixed"),
    "draft_after_send": ("delete", "keep"),
    "put_without_attachments": ("clear", "keep"),
    "filter_match": ("contains", "exact"),
    "directory_post_answer": ("list", "new"),
    "deleted_folder_messages": ("inbox", "trash", "refuse"),
    "rule_conditions": ("all", "any"),
    "rules_of_deleted_folder": ("drop", "keep"),
}

_FLAGS = ("sntp_silent", "null_members", "base64_wrap", "nearly_full", "create_thread_id", "list_filters")

LOG_BODY_LIMIT = 4096


class ConfigError(ValueError):
    pass


def _is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


class RequestLog:
    """Every request, oldest first. Admin calls are marked and left out of the
    default view, so that a test reading the log sees exactly what the client
    under test sent, however many admin calls it made in between."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()
        self._entries = []
        self._seq = 0

    def open_entry(self, method, path, query, headers, body, connection, admin):
        with self._lock:
            self._seq += 1
            entry = {
                "seq": self._seq,
                "time": iso_millis(time.time()),
                "connection": connection,
                "method": method,
                "path": path,
                "query": query,
                "headers": headers,
                "body": body[:LOG_BODY_LIMIT].decode("utf-8", "replace"),
                "body_length": len(body),
                "body_truncated": len(body) > LOG_BODY_LIMIT,
                "status": None,
                "admin": admin,
            }
            self._entries.append(entry)
        return entry

    def close_entry(self, entry):
        with self._lock:
            with open(self._path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def set_status(self, entry, status):
        with self._lock:
            entry["status"] = status

    def entries(self, include_admin=False):
        with self._lock:
            return [dict(e) for e in self._entries if include_admin or not e["admin"]]

    def clear(self):
        with self._lock:
            self._entries.clear()


def _address_list(v):
    return isinstance(v, list) and all(isinstance(a, str) for a in v)


def _status_script(v):
    """[[status, seconds after sending], ...], seconds never going back."""
    if not isinstance(v, list) or not v:
        return False
    last = 0
    for step in v:
        if not (isinstance(step, list) and len(step) == 2 and step[0] in SENT_STATUSES
                and isinstance(step[1], (int, float)) and not isinstance(step[1], bool) and step[1] >= last):
            return False
        last = step[1]
    return True


# Settings checked by one rule each: (test, what the value must be).
_RULES = {
    "subject_limit": (lambda v: _is_int(v) and v >= 1, "a positive integer"),
    "max_recipients": (lambda v: _is_int(v) and v >= 1, "a positive integer"),
    "upload_limit": (lambda v: _is_int(v) and v >= 0, "a non-negative number of bytes"),
    "task_pending_polls": (lambda v: _is_int(v) and v >= 0, "a non-negative integer"),
    "refused_recipients": (_address_list, "a list of addresses"),
    "rejected_recipients": (_address_list, "a list of addresses"),
    "sent_status_script": (_status_script, "a non-empty list of [status, seconds], seconds not decreasing"),
    "rejected_status_script": (_status_script, "a non-empty list of [status, seconds], seconds not decreasing"),
    "rejection_description": (lambda v: isinstance(v, str), "a text"),
    "unknown_id_status": (lambda v: _is_int(v) and v in (400, 404), "400 or 404"),
    "se_offset_base": (lambda v: _is_int(v) and v in (0, 1), "0 or 1"),
}


def check_config(changes: dict):
    if not isinstance(changes, dict):
        raise ConfigError("expected a JSON object")
    for key, value in changes.items():
        if key not in DEFAULTS:
            raise ConfigError("unknown setting %r" % key)
        if key == "page_size" and not (_is_int(value) and 1 <= value <= 2000):
            raise ConfigError("page_size must be an integer from 1 to 2000")
        if key == "page_cap" and not (_is_int(value) and value >= 0):
            raise ConfigError("page_cap must be a non-negative integer (0: pages as asked)")
        if key == "expires_in" and not (_is_int(value) and value >= 0):
            raise ConfigError("expires_in must be a non-negative integer")
        if key == "inline_limit" and not (_is_int(value) and value >= 0):
            raise ConfigError("inline_limit must be a non-negative number of bytes")
        if key == "clock_offset" and not (isinstance(value, (int, float)) and not isinstance(value, bool)):
            raise ConfigError("clock_offset must be a number of seconds")
        if key == "warning" and not isinstance(value, str):
            raise ConfigError("warning must be a text (empty for none)")
        if key == "total_capacity" and not (_is_int(value) and value > 0):
            raise ConfigError("total_capacity must be a positive number of MB")
        if key in _FLAGS and not isinstance(value, bool):
            raise ConfigError("%s must be true or false" % key)
        if key in _CHOICES and value not in _CHOICES[key]:
            raise ConfigError("%s must be one of %s" % (key, ", ".join(_CHOICES[key])))
        rule = _RULES.get(key)
        if rule and not rule[0](value):
            raise ConfigError("%s must be %s" % (key, rule[1]))


class Service:
    def __init__(self, state_dir, demo=True, page_size=20, expires_in=300, clock_offset=0.0, settings=None):
        self.state_dir = os.path.abspath(state_dir)
        self.uploads_dir = os.path.join(self.state_dir, "uploads")  # files sent by multipart upload
        self.demo = demo
        self.lock = threading.RLock()
        self.clock = ServiceClock(clock_offset)
        check_config(settings or {})
        self._start_config = dict(DEFAULTS, page_size=page_size, expires_in=expires_in, **(settings or {}))
        self.config = dict(self._start_config)
        self.registry = Registry(self.state_dir)
        self.log = RequestLog(os.path.join(self.state_dir, "requests.log"))
        self.faults = FaultRules()
        self.https_port = 0
        self.sntp_port = 0
        self.mailboxes = {}
        self.tokens = {}   # access token -> {"address", "system_id", "exp"}
        self.used_jti = {}  # system id -> set of jti values
        self.reset()

    # --- settings -----------------------------------------------------------

    def get_config(self) -> dict:
        with self.lock:
            cfg = dict(self.config)
        cfg["clock_offset"] = self.clock.offset
        return cfg

    def view_options(self) -> ViewOptions:
        cfg = self.config
        return ViewOptions(days_as_text=cfg["days_to_receive_form"] == "string", nulls=cfg["null_members"],
                           timestamp_form=cfg["timestamp_form"], drafts_label=cfg["drafts_label"])

    def update_config(self, changes: dict) -> dict:
        check_config(changes)
        with self.lock:
            for key, value in changes.items():
                if key == "clock_offset":
                    self.clock.offset = value
                self.config[key] = value
        return self.get_config()

    def advance_clock(self, seconds: float) -> float:
        """Moves the service clock on (or back) and returns its new time."""
        with self.lock:
            self.clock.offset = self.clock.offset + seconds
            self.config["clock_offset"] = self.clock.offset
            return self.clock.now()

    # --- data -----------------------------------------------------------------

    def reset(self):
        """Back to the start data; registrations, tokens and settings stay."""
        with self.lock:
            self.mailboxes = {}
            shutil.rmtree(self.uploads_dir, ignore_errors=True)  # nothing refers to them any more
            if self.demo:
                for mb in seed.demo_mailboxes(self.clock.now()):
                    self.mailboxes[mb.address] = mb
            self.faults.clear()
            self.registry.refresh()
            self._mailboxes_for_registrations()

    def _mailboxes_for_registrations(self):
        for system in self.registry.all():
            address = system["address"]
            if address not in self.mailboxes:
                self.mailboxes[address] = Mailbox(address, system.get("mailbox_name") or address)

    def sync_registrations(self):
        """Cheap enough for every request: a stat() unless the file changed."""
        if self.registry.refresh():
            with self.lock:
                self._mailboxes_for_registrations()

    def mailbox(self, address):
        return self.mailboxes.get(address)

    # --- tokens ---------------------------------------------------------------

    def token_owner(self, token):
        """Returns (address, None) for a live token, or (None, reason)."""
        with self.lock:
            info = self.tokens.get(token)
            if info is None:
                return None, "Unknown access token"
            if info["exp"] <= self.clock.now():
                return None, "Access token expired"
            return info["address"], None

    def summary(self) -> dict:
        self.sync_registrations()
        folder_names = self.config["folder_names"]
        opts = self.view_options()
        with self.lock:
            boxes = []
            for mb in self.mailboxes.values():
                boxes.append({
                    "address": mb.address,
                    "name": mb.name,
                    "messages": len(mb.messages),
                    "folders": [{"label": f["label"], "name": f["name"], "type": f["type"],
                                 "unread": f["numberOfUnreadMessages"], "total": f["total"]}
                                for f in mb.folders_view(folder_names, opts)],
                    "rules": [r.view(mb, folder_names, opts) for r in mb.rules],
                })
            now = self.clock.now()
            live = sum(1 for t in self.tokens.values() if t["exp"] > now)
        systems = [{"address": s["address"], "sysname": s["sysname"], "system_id": s["system_id"],
                    "registered_at": s.get("registered_at")} for s in self.registry.all()]
        return {"mailboxes": boxes, "systems": systems, "live_tokens": live,
                "faults": self.faults.list(), "config": self.get_config(),
                "https_port": self.https_port, "sntp_port": self.sntp_port}
