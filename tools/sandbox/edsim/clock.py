"""The service clock: real UTC plus an adjustable offset, and its text forms."""

import struct
import threading
import time
from datetime import datetime, timezone

NTP_EPOCH_DELTA = 2208988800  # seconds from 1900-01-01 to 1970-01-01


class ServiceClock:
    """Shared by the identity provider, the API and the time server, so that a
    changed offset moves all three together."""

    def __init__(self, offset: float = 0.0):
        self._offset = float(offset)
        self._lock = threading.Lock()

    @property
    def offset(self) -> float:
        with self._lock:
            return self._offset

    @offset.setter
    def offset(self, value: float):
        with self._lock:
            self._offset = float(value)

    def now(self) -> float:
        return time.time() + self.offset


def iso_millis(epoch: float) -> str:
    """2024-07-01T10:00:00.000Z"""
    dt = datetime.fromtimestamp(epoch, tz=timezone.utc)
    return dt.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (dt.microsecond // 1000)


def iso_seconds(epoch: float) -> str:
    """2017-07-21T17:32:28Z"""
    return datetime.fromtimestamp(int(epoch), tz=timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_iso(text: str) -> float:
    """Accepts the forms above and any offset ISO 8601 text Python understands."""
    t = text.strip()
    if t.endswith("Z"):
        t = t[:-1] + "+00:00"
    dt = datetime.fromisoformat(t)
    if dt.tzinfo is None:
        dt = dt.replace(tzinfo=timezone.utc)
    return dt.timestamp()


def ntp_timestamp(epoch: float) -> bytes:
    """64-bit NTP timestamp: seconds since 1900 and a 32-bit binary fraction."""
    whole = int(epoch)
    frac = int((epoch - whole) * (1 << 32)) & 0xFFFFFFFF
    return struct.pack("!II", (whole + NTP_EPOCH_DELTA) & 0xFFFFFFFF, frac)


def from_ntp_timestamp(data: bytes) -> float:
    seconds, frac = struct.unpack("!II", data)
    return seconds - NTP_EPOCH_DELTA + frac / float(1 << 32)
