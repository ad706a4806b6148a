"""Attachment contents: small stored files, large deterministic ones and uploaded files.

Large files (the 15 MB seed attachment, bulk-generated 100 MB ones) are never
held in memory: their bytes are a function of (seed, offset), produced in
blocks when somebody downloads them, and any number of attachments may share
one generator. Uploaded files are kept on disk under the state folder."""

import base64
import hashlib
import io
import os
import random
import struct
import threading
import uuid
import zipfile
import zlib

BLOCK = 64 * 1024


class Content:
    size = 0

    def chunks(self):
        raise NotImplementedError

    def read_all(self) -> bytes:
        return b"".join(self.chunks())

    def digest_b64(self) -> str:
        raise NotImplementedError


class BytesContent(Content):
    def __init__(self, data: bytes):
        self.data = bytes(data)
        self.size = len(self.data)
        self._digest = None

    def chunks(self):
        for pos in range(0, self.size, 4 * BLOCK):
            yield self.data[pos:pos + 4 * BLOCK]

    def read_all(self) -> bytes:
        return self.data

    def digest_b64(self) -> str:
        if self._digest is None:
            self._digest = base64.b64encode(hashlib.sha256(self.data).digest()).decode("ascii")
        return self._digest


class FileContent(Content):
    """Bytes in a file of their own, read back in blocks."""

    def __init__(self, path: str, size: int, digest_b64: str):
        self.path = path
        self.size = size
        self._digest = digest_b64

    def chunks(self):
        with open(self.path, "rb") as f:
            while True:
                block = f.read(4 * BLOCK)
                if not block:
                    return
                yield block

    def digest_b64(self) -> str:
        return self._digest

    def discard(self):
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass


def spool(directory: str, data) -> FileContent:
    """Writes a bytes-like object (a memoryview of a request body, say) to a new
    file in blocks, hashing on the way, so that it is never copied whole."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, uuid.uuid4().hex)
    digest = hashlib.sha256()
    view = memoryview(data)
    with open(path, "wb") as f:
        for pos in range(0, len(view), 16 * BLOCK):
            block = view[pos:pos + 16 * BLOCK]
            digest.update(block)
            f.write(block)
    return FileContent(path, len(view), base64.b64encode(digest.digest()).decode("ascii"))


_blocks = {}
_digests = {}
_cache_lock = threading.Lock()


class GeneratedContent(Content):
    """Pseudo-random bytes; each 64 KB block starts with its own index so the
    file does not repeat, and an optional prefix gives it a plausible magic."""

    def __init__(self, seed: str, size: int, prefix: bytes = b""):
        self.seed = seed
        self.size = int(size)
        self.prefix = bytes(prefix)

    def _base_block(self) -> bytes:
        with _cache_lock:
            block = _blocks.get(self.seed)
            if block is None:
                block = random.Random(self.seed).randbytes(BLOCK)
                _blocks[self.seed] = block
            return block

    def chunks(self):
        base = self._base_block()[8:]
        remaining = self.size
        index = 0
        while remaining > 0:
            block = struct.pack("!Q", index) + base
            if index == 0 and self.prefix:
                block = self.prefix + block[len(self.prefix):]
            if remaining < BLOCK:
                block = block[:remaining]
            remaining -= len(block)
            index += 1
            yield block

    def digest_b64(self) -> str:
        key = (self.seed, self.size, self.prefix)
        with _cache_lock:
            cached = _digests.get(key)
        if cached is None:
            h = hashlib.sha256()
            for block in self.chunks():
                h.update(block)
            cached = base64.b64encode(h.digest()).decode("ascii")
            with _cache_lock:
                _digests[key] = cached
        return cached


# --- small sample files of real formats --------------------------------------

def pdf(lines) -> bytes:
    """A one-page PDF that viewers open; the text is limited to what the base
    font can show, so Polish letters are transliterated."""
    plain = str.maketrans("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ", "acelnoszzACELNOSZZ")
    text_ops = ["BT", "/F1 12 Tf", "72 770 Td", "14 TL"]
    for line in lines:
        safe = line.translate(plain).encode("latin-1", "replace").decode("latin-1")
        safe = safe.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
        text_ops.append("(%s) '" % safe)
    text_ops.append("ET")
    stream = "\n".join(text_ops).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
    return out.getvalue()


def png(width: int, height: int, rgb_of=None) -> bytes:
    """An RGB PNG; the default picture is a diagonal gradient."""
    if rgb_of is None:
        def rgb_of(x, y):
            return (x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), 160)
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(rgb_of(x, y))

    def chunk(kind, data):
        return struct.pack("!I", len(data)) + kind + data + struct.pack("!I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack("!IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def jpeg_gray(level: int = 90) -> bytes:
    """An 8x8 baseline greyscale JPEG of one flat shade: only a DC coefficient,
    so both Huffman tables need a single code."""
    diff = (level - 128) * 8  # DC of a flat block under the JPEG DCT, quantiser 1
    category = abs(diff).bit_length()
    bits = diff if diff >= 0 else diff + (1 << category) - 1

    def segment(marker, payload):
        return b"\xff" + bytes([marker]) + struct.pack("!H", len(payload) + 2) + payload

    def huffman_table(cls_id, symbol):
        counts = bytes([1] + [0] * 15)
        return bytes([cls_id]) + counts + bytes([symbol])

    # entropy-coded data: DC code "0", the category bits, AC code "0" (EOB), pad with 1s
    stream = "0" + (format(bits, "0%db" % category) if category else "") + "0"
    stream += "1" * (-len(stream) % 8)
    data = bytearray()
    for i in range(0, len(stream), 8):
        byte = int(stream[i:i + 8], 2)
        data.append(byte)
        if byte == 0xFF:
            data.append(0)
    return (b"\xff\xd8"
            + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + segment(0xDB, b"\x00" + bytes([1] * 64))
            + segment(0xC0, b"\x08\x00\x08\x00\x08\x01\x01\x11\x00")
            + segment(0xC4, huffman_table(0x00, category))
            + segment(0xC4, huffman_table(0x10, 0x00))
            + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
            + bytes(data) + b"\xff\xd9")


def zip_archive(files) -> bytes:
    """files: (name, text) pairs; names keep their Polish letters (UTF-8 flag)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files:
            info = zipfile.ZipInfo(name, date_time=(2024, 6, 28, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    return out.getvalue()


def exe_stub() -> bytes:
    """An MZ header with the DOS stub message: looks like a program to anything
    that sniffs the type, but holds no code."""
    header = bytearray(64)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x80)
    stub = b"This program cannot be run in DOS mode.\r\r\n$"
    return bytes(header) + stub.ljust(0x40, b"\0") + b"PE\0\0" + bytes(20)


def xml(root: str, fields) -> bytes:
    from xml.sax.saxutils import escape
    body = "".join("  <%s>%s</%s>\n" % (k, escape(v), k) for k, v in fields)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<%s>\n%s</%s>\n' % (root, body, root)).encode("utf-8")
