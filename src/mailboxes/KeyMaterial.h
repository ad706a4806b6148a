#pragma once

#include "store/OpenSsl.h"

#include <QList>
#include <QPair>
#include <QString>

// Each Polish letter replaced by its ASCII base letter; every other character unchanged.
QString rpol(const QString& Input);

// What the request's subject is built from, as typed in the mailbox editor.
struct CsrSubject
{
    QString country;      // C
    QString province;     // ST
    QString locality;     // L
    QString organisation; // O
    QString department;   // OU, may be empty
    QString email;        // emailAddress, may be empty
    QString domain;       // CN
};

// The subject's entries as (short name, value) in the order they go into the request:
// every value trimmed and passed through rpol, empty values left out.
QList<QPair<QString, QString>> csrSubjectEntries(const CsrSubject& subject);

// A mailbox's RSA key pair and the texts derived from it. Every failure of OpenSSL raises
// AppError with OpenSSL's own error text.
class KeyMaterial
{
public:
    // A new 2048-bit RSA key pair with OpenSSL's default public exponent.
    static KeyMaterial generate();

    // Encrypted PKCS #8 PEM block (AES-256-CBC) under the empty password, which is what the
    // token signer opens it with.
    QString privateKeyPem() const;
    // SubjectPublicKeyInfo PEM block ("BEGIN PUBLIC KEY").
    QString publicKeyPem() const;
    // PKCS #10 request (version 1) for this key, signed with SHA-256.
    QString certificateRequestPem(const CsrSubject& subject) const;

private:
    explicit KeyMaterial(EVP_PKEY* key) : m_key(key) {}

    OpenSsl::Pkey m_key;
};
