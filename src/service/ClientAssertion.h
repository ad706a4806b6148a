#pragma once

#include <QByteArray>
#include <QString>

// The JWT client assertion (RFC 7523) by which a mailbox's registered system proves itself
// to the identity provider: a compact JWS signed RS256 with the mailbox's private key.
namespace ClientAssertion {

// "<address>.SYSTEM.<system name>" with the name's ASCII letters a-z upper-cased; other
// letters (Polish ones too) keep their case. Issuer and subject of the assertion.
QString issuerText(const QString& address, const QString& sysname);

// A new random GUID, upper-case hexadecimal in groups 8-4-4-4-12, no braces.
QString newJti();

// {"alg":"RS256","typ":"JWT"}
QByteArray headerText();

// The claims, no spaces, members in the order aud, exp, iat, iss, jti, nbf, sub, with
// exp = t + 600 and iat = nbf = t. Texts are JSON strings, escaped as JSON requires, so a
// system name with a quote or backslash cannot change the claims' structure.
QByteArray payloadText(const QString& audience, qint64 t, const QString& issuer, const QString& jti);

// RSASSA-PKCS1-v1_5 with SHA-256 over the data, with the key of the PEM text. The key may
// be an encrypted PKCS #8 block under the empty password (as the mailbox editor stores
// it) or unencrypted; no password is ever asked for. A key that cannot be read or used
// raises AppError with OpenSSL's reason.
QByteArray signRs256(const QString& keyPem, const QByteArray& data);

// header.payload.signature, each part base64url without padding.
QString build(const QString& keyPem, const QString& audience, qint64 t, const QString& issuer, const QString& jti);

} // namespace ClientAssertion
