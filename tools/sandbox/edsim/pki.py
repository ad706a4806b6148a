"""Test CA, the server certificate, and checking the CSRs that mailboxes register."""

import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

CA_CERT = "ca.pem"
CA_KEY = "ca.key"
SERVER_CERT = "server.pem"
SERVER_KEY = "server.key"

VALID_DAYS = 3650


def _write_private(path, data: bytes):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def _key_pem(key) -> bytes:
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


LOOPBACK_NAMES = ("localhost", "127.0.0.1", "::1")

# Server certificates a test may ask for: the valid one, and two that a client must refuse.
SERVER_CERTIFICATES = ("valid", "expired", "wrong-host")


def _issue_server_certificate(ca_key, ca_cert, names, not_before, not_after):
    """A fresh EC key and a server certificate for the names (host names or IP addresses),
    issued by the CA. Returns (key, certificate)."""
    alt_names = []
    for name in names:
        try:
            alt_names.append(x509.IPAddress(ipaddress.ip_address(name)))
        except ValueError:
            alt_names.append(x509.DNSName(name))
    ca_ski = x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key())
    server_key = ec.generate_private_key(ec.SECP256R1())
    server_cert = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([
            x509.NameAttribute(NameOID.ORGANIZATION_NAME, "e-Delivery simulator"),
            x509.NameAttribute(NameOID.COMMON_NAME, names[0]),
        ]))
        .issuer_name(ca_cert.subject)
        .public_key(server_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(not_before).not_valid_after(not_after)
        .add_extension(x509.SubjectAlternativeName(alt_names), critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                     data_encipherment=False, key_agreement=True, key_cert_sign=False,
                                     crl_sign=False, encipher_only=False, decipher_only=False), critical=True)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(server_key.public_key()), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_subject_key_identifier(ca_ski), critical=False)
        .sign(ca_key, hashes.SHA256())
    )
    return server_key, server_cert


def server_certificate(state_dir: str, kind: str):
    """The certificate the server presents, as (cert_path, key_path). "valid" is the one of
    ensure_certificates; "expired" (it ran out yesterday) and "wrong-host" (issued for
    not-the-service.invalid only) come from the same CA, so that a client that trusts ca.pem
    has exactly one reason to refuse each. They are made anew on every start."""
    ca_path, cert_path, key_path = ensure_certificates(state_dir)
    if kind == "valid":
        return cert_path, key_path
    if kind not in SERVER_CERTIFICATES:
        raise ValueError("unknown server certificate %r" % kind)
    with open(os.path.join(state_dir, CA_KEY), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), password=None)
    with open(ca_path, "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)
    if kind == "expired":
        names, not_before, not_after = LOOPBACK_NAMES, now - 30 * day, now - day
    else:
        names, not_before, not_after = ("not-the-service.invalid",), now - day, now + VALID_DAYS * day
    key, cert = _issue_server_certificate(ca_key, ca_cert, names, not_before, not_after)
    base = os.path.join(state_dir, "server-%s" % kind)
    _write_private(base + ".key", _key_pem(key))
    with open(base + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    return base + ".pem", base + ".key"


def ensure_certificates(state_dir: str):
    """Create the CA and the server certificate once; later starts reuse them so
    that a client which already trusts ca.pem keeps trusting the server.

    Returns (ca_path, server_cert_path, server_key_path)."""
    ca_path = os.path.join(state_dir, CA_CERT)
    ca_key_path = os.path.join(state_dir, CA_KEY)
    cert_path = os.path.join(state_dir, SERVER_CERT)
    key_path = os.path.join(state_dir, SERVER_KEY)
    if all(os.path.exists(p) for p in (ca_path, ca_key_path, cert_path, key_path)):
        return os.path.abspath(ca_path), cert_path, key_path

    now = datetime.datetime.now(datetime.timezone.utc)
    not_before = now - datetime.timedelta(days=1)
    not_after = now + datetime.timedelta(days=VALID_DAYS)

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([
        x509.NameAttribute(NameOID.COUNTRY_NAME, "PL"),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "e-Delivery simulator"),
        x509.NameAttribute(NameOID.COMMON_NAME, "e-Delivery simulator test CA"),
    ])
    ca_ski = x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key())
    ca_cert = (
        x509.CertificateBuilder()
        .subject_name(ca_name).issuer_name(ca_name)
        .public_key(ca_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(not_before).not_valid_after(not_after)
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                     data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                     crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
        .add_extension(ca_ski, critical=False)
        .sign(ca_key, hashes.SHA256())
    )

    server_key, server_cert = _issue_server_certificate(ca_key, ca_cert, LOOPBACK_NAMES, not_before, not_after)

    _write_private(ca_key_path, _key_pem(ca_key))
    _write_private(key_path, _key_pem(server_key))
    with open(cert_path, "wb") as f:
        f.write(server_cert.public_bytes(serialization.Encoding.PEM))
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    # ca.pem last: its presence is what marks the set as complete.
    with open(ca_path, "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    return os.path.abspath(ca_path), cert_path, key_path


class CsrError(ValueError):
    pass


def public_key_from_csr(data: bytes) -> str:
    """Verify a PKCS #10 request (PEM or DER) and return its RSA public key as PEM.

    The portal only stores the key; the subject is not checked. The key must be
    RSA because the identity provider accepts RS256 assertions only."""
    try:
        if b"-----BEGIN" in data:
            csr = x509.load_pem_x509_csr(data)
        else:
            csr = x509.load_der_x509_csr(data)
    except Exception as exc:  # cryptography raises ValueError or its own types
        raise CsrError("not a PKCS #10 certificate signing request: %s" % exc) from None
    if not csr.is_signature_valid:
        raise CsrError("the signature of the certificate signing request does not verify")
    key = csr.public_key()
    if not isinstance(key, rsa.RSAPublicKey):
        raise CsrError("the request holds a %s key; only RSA keys can sign RS256 assertions"
                       % type(key).__name__)
    if key.key_size < 2048:
        raise CsrError("the RSA key has %d bits; at least 2048 are required" % key.key_size)
    return key.public_bytes(serialization.Encoding.PEM,
                            serialization.PublicFormat.SubjectPublicKeyInfo).decode("ascii")


def verify_rs256(public_key_pem: str, signing_input: bytes, signature: bytes) -> bool:
    key = serialization.load_pem_public_key(public_key_pem.encode("ascii"))
    try:
        key.verify(signature, signing_input, padding.PKCS1v15(), hashes.SHA256())
        return True
    except InvalidSignature:
        return False
