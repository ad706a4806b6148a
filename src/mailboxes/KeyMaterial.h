#pragma once

#include "store/OpenSsl.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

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

// Why a subject field cannot go into a request as it stands.
struct CsrFieldFault
{
    enum Reason
    {
        TooLong,
        TooShort,
        IllegalCharacters,
    };
    QString field; // the entry's short name, as in csrSubjectEntries
    Reason reason = TooLong;
    int minLength = 0; // the field's bounds in characters
    int maxLength = 0;
};

// The first entry, in the order C, ST, L, O, OU, emailAddress, CN, that OpenSSL would refuse
// to put into a request: longer than X.520 allows (O, OU and CN 64 characters, L and ST
// 128, the e-mail address 128), shorter (C is two letters), or with characters its string
// type cannot hold (the e-mail address is ASCII only). Nothing when every entry fits, so
// a key is only made for a subject that will go through.
std::optional<CsrFieldFault> csrSubjectFault(const CsrSubject& subject);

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
