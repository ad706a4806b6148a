"""The identity provider's token endpoint (Keycloak style, realm EDOR).

A client proves that it is a system registered for a mailbox with a JWT
client assertion (RFC 7523) signed by the key of its CSR. Refusals carry the
texts a Keycloak server gives, so that the client's error reports look the
same here as against the real service."""

import base64
import binascii
import json
import re
import secrets
import urllib.parse

from . import pki
from .response import json_response, oauth_error

REALM_PATH = "/auth/realms/EDOR"
TOKEN_PATH = REALM_PATH + "/protocol/openid-connect/token"
ASSERTION_TYPE = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"
SKEW_SECONDS = 5
SCOPE = "profile email"

_B64URL = re.compile(r"^[A-Za-z0-9_-]*$")
FAILED = "Client authentication with signed JWT failed: "


class Refusal(Exception):
    def __init__(self, status, error, description):
        super().__init__(description)
        self.response = oauth_error(status, error, description)


def _client_failure(reason):
    return Refusal(400, "invalid_client", FAILED + reason)


def _b64url_decode(part: str) -> bytes:
    # JWS compact form is unpadded base64url; anything else is a malformed token.
    if not _B64URL.match(part):
        raise ValueError("not base64url")
    return base64.urlsafe_b64decode(part + "=" * (-len(part) % 4))


def _parse_jws(assertion: str):
    parts = assertion.split(".")
    if len(parts) != 3 or not all(parts[:2]):
        raise _client_failure("Failed to parse JWT")
    try:
        header = json.loads(_b64url_decode(parts[0]).decode("utf-8"))
        payload = json.loads(_b64url_decode(parts[1]).decode("utf-8"))
        signature = _b64url_decode(parts[2])
    except (ValueError, UnicodeDecodeError, binascii.Error):
        raise _client_failure("Failed to parse JWT") from None
    if not isinstance(header, dict) or not isinstance(payload, dict):
        raise _client_failure("Failed to parse JWT")
    signing_input = (parts[0] + "." + parts[1]).encode("ascii")
    return header, payload, signing_input, signature


def _single(form, name):
    values = form.get(name)
    if not values:
        return None
    if len(values) > 1:
        raise Refusal(400, "invalid_request", "duplicated parameter: " + name)
    return values[0]


def _numeric(payload, name):
    value = payload.get(name)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise _client_failure("Failed to parse JWT")
    return value


def bearer_token(headers):
    """The access token of an "Authorization: Bearer" header (lower-cased names), or None."""
    value = headers.get("authorization", "")
    scheme, _, token = value.partition(" ")
    if scheme.lower() != "bearer" or not token.strip():
        return None
    return token.strip()


def accepted_audiences(port: int):
    hosts = ("localhost", "127.0.0.1", "[::1]")
    realms = ["https://%s:%d%s" % (h, port, REALM_PATH) for h in hosts]
    return set(realms) | {r + TOKEN_PATH[len(REALM_PATH):] for r in realms}


def issue_token(service, query: str, headers: dict, body: bytes):
    try:
        return _issue(service, query, headers, body)
    except Refusal as refusal:
        return refusal.response


def _issue(service, query, headers, body):
    content_type = headers.get("content-type", "")
    form = {}
    if content_type.split(";")[0].strip().lower() == "application/x-www-form-urlencoded":
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)

    grant_type = _single(form, "grant_type")
    if not grant_type:
        raise Refusal(400, "invalid_request", "Missing form parameter: grant_type")
    if grant_type != "client_credentials":
        raise Refusal(400, "unsupported_grant_type", "Unsupported grant_type")
    assertion_type = _single(form, "client_assertion_type")
    if not assertion_type:
        raise Refusal(400, "invalid_client", "Parameter client_assertion_type is missing")
    if assertion_type != ASSERTION_TYPE:
        raise Refusal(400, "invalid_client", "Parameter client_assertion_type has value '%s' but expected is '%s'"
                      % (assertion_type, ASSERTION_TYPE))
    assertion = _single(form, "client_assertion")
    if not assertion:
        raise Refusal(400, "invalid_client", "client_assertion parameter missing")
    hint = _single(urllib.parse.parse_qs(query, keep_blank_values=True), "login_hint")
    if not hint:
        raise Refusal(400, "invalid_client", "Missing parameter: login_hint")
    hinted_address = hint[4:] if hint.startswith("ADE.") else hint

    header, payload, signing_input, signature = _parse_jws(assertion)
    subject = payload.get("sub")
    if not isinstance(subject, str) or not subject:
        raise _client_failure("Can't identify client. Subject missing on JWT token")

    service.sync_registrations()
    system = service.registry.get(subject)
    if system is None:
        raise Refusal(401, "invalid_client", "Invalid client or Invalid client credentials")
    if payload.get("iss") != subject:
        raise _client_failure("Issuer mismatch. The issuer should match the subject")
    if header.get("alg") != "RS256" or not pki.verify_rs256(system["public_key"], signing_input, signature):
        raise _client_failure("Signature on JWT token failed validation")
    if hinted_address != system["address"]:
        raise Refusal(400, "invalid_client", "login_hint '%s' does not name the mailbox of client '%s'"
                      % (hint, subject))

    audiences = payload.get("aud")
    audiences = [audiences] if isinstance(audiences, str) else audiences
    allowed = accepted_audiences(service.https_port)
    if not isinstance(audiences, list) or not any(a in allowed for a in audiences if isinstance(a, str)):
        host = headers.get("host", "localhost:%d" % service.https_port)
        raise _client_failure("Token audience doesn't match domain. Realm issuer is 'https://%s%s' "
                              "but audience from token is '%s'" % (host, REALM_PATH, payload.get("aud")))

    now = service.clock.now()
    exp, nbf, iat = _numeric(payload, "exp"), _numeric(payload, "nbf"), _numeric(payload, "iat")
    if exp is None:
        raise _client_failure("Token exp claim is required")
    if exp < now - SKEW_SECONDS or (nbf is not None and nbf > now + SKEW_SECONDS):
        raise _client_failure("Token is not active")
    if iat is not None and iat > now + SKEW_SECONDS:
        raise _client_failure("Token was issued in the future")

    jti = payload.get("jti")
    if not isinstance(jti, str) or not jti:
        raise _client_failure("Missing ID on the token")
    with service.lock:
        seen = service.used_jti.setdefault(subject, set())
        if jti in seen:
            raise _client_failure("Token reuse detected")
        seen.add(jti)
        expires_in = service.config["expires_in"]
        token = secrets.token_urlsafe(32)
        service.tokens[token] = {"address": system["address"], "system_id": subject, "exp": now + expires_in}
    return json_response(200, {
        "access_token": token,
        "expires_in": expires_in,
        "refresh_expires_in": 0,
        "token_type": "Bearer",
        "not-before-policy": 0,
        "scope": SCOPE,
    }, headers={"Cache-Control": "no-store", "Pragma": "no-cache"})
