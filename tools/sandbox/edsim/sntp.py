"""SNTP (RFC 4330) answers on the service clock, so that a client can measure
the offset the simulator is told to have."""

import socket
import struct
import threading

from .clock import ntp_timestamp

STRATUM = 2
PRECISION = -20                     # about a microsecond
REFERENCE_ID = bytes([127, 0, 0, 1])  # stratum 2 names its upstream by IPv4 address


def build_reply(request: bytes, receive_time: float, transmit_time: float):
    """The reply to one client packet, or None when the packet is no client request."""
    if len(request) < 48:
        return None
    first = request[0]
    version = (first >> 3) & 0x7
    mode = first & 0x7
    if mode != 3 or version == 0:
        return None
    poll = request[2]
    head = struct.pack("!BBBb", (0 << 6) | (version << 3) | 4, STRATUM, poll, PRECISION)
    root_delay = struct.pack("!I", 0x00000080)       # about 2 ms, 16.16 fixed point
    root_dispersion = struct.pack("!I", 0x00000100)  # about 4 ms
    reference = ntp_timestamp(receive_time - 30.0)
    originate = request[40:48]
    return (head + root_delay + root_dispersion + REFERENCE_ID + reference + originate
            + ntp_timestamp(receive_time) + ntp_timestamp(transmit_time))


class SntpServer:
    def __init__(self, service, port=0, host="127.0.0.1", also_ipv6=True):
        self.service = service
        self.sockets = []
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((host, port))
        self.sockets.append(sock)
        self.port = sock.getsockname()[1]
        if also_ipv6:
            try:
                six = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
                six.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                six.bind(("::1", self.port))
                self.sockets.append(six)
            except OSError:
                pass
        self._stop = threading.Event()
        self._threads = []

    def start(self):
        for sock in self.sockets:
            sock.settimeout(0.1)
            t = threading.Thread(target=self._serve, args=(sock,), name="sntp", daemon=True)
            t.start()
            self._threads.append(t)

    def _serve(self, sock):
        while not self._stop.is_set():
            try:
                data, peer = sock.recvfrom(1024)
            except socket.timeout:
                continue
            except OSError:
                return
            received = self.service.clock.now()
            if self.service.config.get("sntp_silent"):
                continue
            reply = build_reply(data, received, self.service.clock.now())
            if reply is not None:
                try:
                    sock.sendto(reply, peer)
                except OSError:
                    pass

    def stop(self):
        self._stop.set()
        for t in self._threads:
            t.join(1)
        for sock in self.sockets:
            sock.close()
