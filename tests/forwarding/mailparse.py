"""Reads e-mails the way a recipient's program would (Python's email package, policy
default) and prints what the forwarding tests compare, one JSON object per file given,
as a JSON array on stdout."""
import email
import email.header
import email.policy
import hashlib
import json
import sys


def addresses(message, name):
    header = message[name]
    if header is None:
        return []
    return [{"name": a.display_name, "address": a.addr_spec} for a in header.addresses]


def describe(path):
    with open(path, "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    lines = raw.split(b"\r\n")
    body = message.get_body(preferencelist=("plain",))
    files = []
    for part in message.iter_attachments():
        content = part.get_payload(decode=True) or b""
        files.append({"filename": part.get_filename(), "content_type": part.get_content_type(),
                      "sha256": hashlib.sha256(content).hexdigest(), "size": len(content)})
    # What a mail program that knows no RFC 2231 parameters shows: the content type's plain
    # "name", decoded as RFC 2047 encoded words (None where there is no plain name).
    legacy_names = []
    for part in email.message_from_bytes(raw).walk():
        if part.get_content_disposition() != "attachment":
            continue
        value = part.get_param("name")
        if value is None or isinstance(value, tuple):
            legacy_names.append(None)
        else:
            legacy_names.append(str(email.header.make_header(email.header.decode_header(value))))
    header_end = raw.find(b"\r\n\r\n")
    return {
        "subject": message["subject"],
        "from": addresses(message, "from"),
        "to": addresses(message, "to"),
        "cc": addresses(message, "cc"),
        "header_names": [k for k in message.keys()],
        "x_mailer": message["x-mailer"],
        "x_priority": message["x-priority"],
        "content_type": message.get_content_type(),
        # Text travels with CR LF line ends; a reader shows lines, so the lines are compared.
        "body": body.get_content().replace("\r\n", "\n") if body is not None else None,
        "body_charset": body.get_content_charset() if body is not None else None,
        "body_encoding": body["content-transfer-encoding"] if body is not None else None,
        "attachments": files,
        "legacy_names": legacy_names,
        "raw_filename_params": [l.decode("ascii", "replace") for l in lines if b"filename" in l.lower()],
        "seven_bit": all(b < 128 for b in raw),
        "crlf_only": b"\n" not in raw.replace(b"\r\n", b"") and b"\r" not in raw.replace(b"\r\n", b""),
        "longest_line": max(len(l) for l in lines),
        "defects": [str(d) for d in message.defects] + [str(d) for p in message.walk() for d in p.defects],
        "header_block": raw[:header_end].decode("ascii", "replace") if header_end >= 0 else "",
    }


if __name__ == "__main__":
    json.dump([describe(p) for p in sys.argv[1:]], sys.stdout, ensure_ascii=False)
