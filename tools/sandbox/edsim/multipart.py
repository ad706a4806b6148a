"""multipart/form-data bodies (RFC 7578), read without copying them.

Uploads run to hundreds of megabytes, so the body is held once and every
part comes back as a memoryview of it: the caller writes a file part out in
blocks and decodes the small text parts. Part headers go through the stdlib's
email parser; the boundaries are found here, because the stdlib's parsers
would hold several decoded copies of the whole body."""

import email.parser
import email.policy


class FormError(ValueError):
    pass


def _header_block(text: str):
    return email.parser.Parser(policy=email.policy.HTTP).parsestr(text, headersonly=True)


def boundary(content_type: str) -> bytes:
    """The boundary of a multipart/form-data Content-Type header."""
    headers = _header_block("Content-Type: %s\r\n\r\n" % content_type)
    if headers.get_content_type() != "multipart/form-data":
        raise FormError("the body must be multipart/form-data, not %s" % (content_type or "untyped"))
    value = headers.get_param("boundary")
    if not value or not isinstance(value, str) or len(value) > 70:
        raise FormError("multipart/form-data needs a boundary of 1 to 70 characters")
    return value.encode("latin-1")


class Part:
    __slots__ = ("name", "filename", "content_type", "data")

    def __init__(self, name, filename, content_type, data):
        self.name = name
        self.filename = filename          # of the part's Content-Disposition, if any
        self.content_type = content_type
        self.data = data                  # memoryview into the body

    def text(self) -> str:
        try:
            return bytes(self.data).decode("utf-8")
        except UnicodeDecodeError:
            raise FormError("part %s is not UTF-8 text" % self.name) from None


def parts(body: bytes, mark: bytes) -> dict:
    """name -> Part; a name given twice is refused."""
    delimiter = b"--" + mark
    view = memoryview(body)
    pos = _first_delimiter(body, delimiter)
    found = {}
    while True:
        pos += len(delimiter)
        if body.startswith(b"--", pos):
            return found
        line_end = body.find(b"\r\n", pos)
        if line_end < 0 or body[pos:line_end].strip(b" \t"):
            raise FormError("malformed boundary line")
        head_end = body.find(b"\r\n\r\n", line_end)
        if head_end < 0:
            raise FormError("a part's headers do not end")
        part_end = body.find(b"\r\n" + delimiter, head_end + 4)
        if part_end < 0:
            raise FormError("a part is not closed by the boundary")
        part = _part(body[line_end + 2:head_end + 2], view[head_end + 4:part_end])
        if part.name in found:
            raise FormError("part %s is given twice" % part.name)
        found[part.name] = part
        pos = part_end + 2


def _first_delimiter(body, delimiter):
    if body.startswith(delimiter):
        return 0
    pos = body.find(b"\r\n" + delimiter)  # after a preamble
    if pos < 0:
        raise FormError("the body holds no part of the given boundary")
    return pos + 2


def _part(head: bytes, data) -> Part:
    headers = _header_block(head.decode("utf-8", "replace") + "\r\n")
    disposition = headers.get("content-disposition")
    if disposition is None or disposition.content_disposition != "form-data":
        raise FormError("every part needs Content-Disposition: form-data")
    name = disposition.params.get("name")
    if not name:
        raise FormError("a part has no name")
    ctype = headers.get_content_type() if headers.get("content-type") else None
    return Part(name, disposition.params.get("filename"), ctype, data)
