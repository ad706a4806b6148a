#!/usr/bin/python3
"""Writes and reads Skrytex mailbox backup files (format version 1), independently of the
program, from the format's description in src/mailboxes/MailboxBackup.h:

    magic "SKRYTEX-MAILBOX\\n", version 1, KDF 1 (scrypt), log2 N, r, p (one byte each),
    16-byte salt, 12-byte nonce, AES-256-GCM ciphertext of a UTF-8 JSON record, 16-byte tag;
    the 49 header bytes are the additional authenticated data; the key is
    scrypt(NFC password in UTF-8, salt, N, r, p), 32 bytes.

The sandbox uses it to hand its demo mailboxes to the program; the tests use it as a second
reader and writer of the format. Needs Debian's python3-cryptography (/usr/bin/python3).

    mailbox_backup.py write --out FILE --password-file PATH --name NAME --address ADDRESS
                            [--sysname skrytex] --keyprv KEY.pem --keypub PUB.pem --csr REQ.csr
                            [--to ADDRESSES] [--cc ADDRESSES] [--log2n 16]
    mailbox_backup.py read FILE --password-file PATH     (prints the record as JSON)
"""

import argparse
import json
import os
import sys
import unicodedata

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.scrypt import Scrypt

MAGIC = b"SKRYTEX-MAILBOX\n"
VERSION = 1
KDF_SCRYPT = 1
HEADER_SIZE = len(MAGIC) + 5 + 16 + 12
FIELDS = ("name", "address", "sysname", "keyprv", "keypub", "csr", "def_toemail", "def_ccemail")


def derive(password, salt, log2n, r, p):
    secret = unicodedata.normalize("NFC", password).encode("utf-8")
    return Scrypt(salt=salt, length=32, n=2 ** log2n, r=r, p=p).derive(secret)


def seal(record, password, log2n=16, r=8, p=1):
    salt, nonce = os.urandom(16), os.urandom(12)
    header = MAGIC + bytes((VERSION, KDF_SCRYPT, log2n, r, p)) + salt + nonce
    plain = json.dumps({k: record[k] for k in FIELDS}, ensure_ascii=False).encode("utf-8")
    return header + AESGCM(derive(password, salt, log2n, r, p)).encrypt(nonce, plain, header)


def open_sealed(data, password):
    if not data.startswith(MAGIC):
        raise ValueError("not a Skrytex mailbox file")
    if len(data) < HEADER_SIZE + 16 or data[16] != VERSION or data[17] != KDF_SCRYPT:
        raise ValueError("damaged file or unsupported version")
    log2n, r, p = data[18], data[19], data[20]
    salt, nonce = data[21:37], data[37:49]
    try:
        plain = AESGCM(derive(password, salt, log2n, r, p)).decrypt(nonce, data[HEADER_SIZE:], data[:HEADER_SIZE])
    except InvalidTag:
        raise ValueError("wrong password or damaged file") from None
    return json.loads(plain.decode("utf-8"))


def read_password(path):
    with open(path, "rb") as f:
        line = f.read(4096).split(b"\n", 1)[0]
    password = line.rstrip(b"\r").decode("utf-8")
    if not password:
        raise ValueError("the password file %s is empty" % path)
    return password


def read_text(path):
    with open(path, "r", encoding="utf-8", newline="") as f:
        return f.read()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Skrytex mailbox backup files, format version 1")
    sub = parser.add_subparsers(dest="command", required=True)
    w = sub.add_parser("write", help="seal a mailbox into a backup file (written owner-only)")
    w.add_argument("--out", required=True)
    w.add_argument("--password-file", required=True)
    w.add_argument("--name", required=True)
    w.add_argument("--address", required=True)
    w.add_argument("--sysname", default="skrytex")
    w.add_argument("--keyprv", required=True, metavar="KEY.pem")
    w.add_argument("--keypub", required=True, metavar="PUB.pem")
    w.add_argument("--csr", required=True, metavar="REQ.csr")
    w.add_argument("--to", default="")
    w.add_argument("--cc", default="")
    w.add_argument("--log2n", type=int, default=16)
    r = sub.add_parser("read", help="print the record of a backup file as JSON")
    r.add_argument("file")
    r.add_argument("--password-file", required=True)
    args = parser.parse_args(argv)

    try:
        password = read_password(args.password_file)
        if args.command == "read":
            with open(args.file, "rb") as f:
                record = open_sealed(f.read(), password)
            json.dump(record, sys.stdout, ensure_ascii=False)
            print()
            return 0
        record = {"name": args.name, "address": args.address, "sysname": args.sysname,
                  "keyprv": read_text(args.keyprv), "keypub": read_text(args.keypub), "csr": read_text(args.csr),
                  "def_toemail": args.to, "def_ccemail": args.cc}
        sealed = seal(record, password, log2n=args.log2n)
        tmp = args.out + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.fchmod(fd, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(sealed)
        os.replace(tmp, args.out)
        return 0
    except (OSError, ValueError) as exc:
        print("mailbox_backup: %s" % exc, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
