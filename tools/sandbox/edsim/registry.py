"""Registered application systems, kept in the state folder.

The `register` command and a running server both write the file, so writes
take an exclusive lock and replace the file atomically; the server notices a
change by the file's identity and re-reads it."""

import fcntl
import json
import os
import threading
import time

from . import addresses, pki

FILE_NAME = "registrations.json"
LOCK_NAME = "registrations.lock"


def system_id(address: str, sysname: str) -> str:
    """The client upper-cases ASCII a-z only, so Polish letters keep their case."""
    upper = "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in sysname)
    return "%s.SYSTEM.%s" % (address, upper)


class RegistrationError(ValueError):
    pass


def _read(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        return []
    return list(data.get("systems", []))


def register(state_dir: str, address: str, sysname: str, csr: bytes, mailbox_name: str = "") -> dict:
    """Validate and store one system; a repeated registration replaces the key."""
    reason = addresses.why_invalid(address)
    if reason:
        raise RegistrationError(reason)
    if not sysname or not sysname.strip():
        raise RegistrationError("the system name is empty")
    if any(ord(c) < 32 for c in sysname):
        raise RegistrationError("the system name may not contain control characters")
    try:
        public_key = pki.public_key_from_csr(csr)
    except pki.CsrError as exc:
        raise RegistrationError(str(exc)) from None
    entry = {
        "address": address,
        "sysname": sysname,
        "system_id": system_id(address, sysname),
        "public_key": public_key,
        "mailbox_name": mailbox_name,
        "registered_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
    }
    os.makedirs(state_dir, exist_ok=True)
    path = os.path.join(state_dir, FILE_NAME)
    with open(os.path.join(state_dir, LOCK_NAME), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        systems = [s for s in _read(path) if s.get("system_id") != entry["system_id"]]
        systems.append(entry)
        tmp = path + ".%d.tmp" % os.getpid()
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"systems": systems}, f, ensure_ascii=False, indent=1)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    return entry


class Registry:
    """The server's view of the file, re-read whenever the file changes."""

    def __init__(self, state_dir: str):
        self._path = os.path.join(state_dir, FILE_NAME)
        self._lock = threading.Lock()
        self._stamp = None
        self._systems = {}

    def refresh(self) -> bool:
        """Returns True when the file changed since the last look."""
        try:
            st = os.stat(self._path)
            stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
        except FileNotFoundError:
            stamp = None
        with self._lock:
            if stamp == self._stamp:
                return False
            systems = _read(self._path) if stamp else []
            self._systems = {s["system_id"]: s for s in systems}
            self._stamp = stamp
            return True

    def get(self, sid: str):
        with self._lock:
            return self._systems.get(sid)

    def all(self):
        with self._lock:
            return list(self._systems.values())
