/*
 * Gives OpenSSL objects their matching free functions and turns its per-thread error queue into
 * text or an AppError. Code using it clears the queue, runs an operation, and on failure calls
 * fail(), which drains the queue into the message.
 */
#include "store/OpenSsl.h"

#include "store/AppError.h"

#include <QStringList>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace OpenSsl {

void Free::operator()(ASN1_STRING* p) const
{
    ASN1_STRING_free(p);
}

// Frees this one BIO, not others chained behind it.
void Free::operator()(BIO* p) const
{
    BIO_free(p);
}

void Free::operator()(EVP_MD_CTX* p) const
{
    EVP_MD_CTX_free(p);
}

void Free::operator()(EVP_PKEY* p) const
{
    EVP_PKEY_free(p);
}

void Free::operator()(EVP_PKEY_CTX* p) const
{
    EVP_PKEY_CTX_free(p);
}

void Free::operator()(OSSL_DECODER_CTX* p) const
{
    OSSL_DECODER_CTX_free(p);
}

void Free::operator()(X509_NAME* p) const
{
    X509_NAME_free(p);
}

void Free::operator()(X509_REQ* p) const
{
    X509_REQ_free(p);
}

void clearErrors()
{
    ERR_clear_error();
}

QString takeErrors()
{
    QStringList lines;
    // ERR_get_error removes the entry it returns and gives 0 once the queue is empty, which ends
    // the loop.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        lines << QString::fromUtf8(line);
    }
    return lines.join(QStringLiteral("; "));
}

int lastReason()
{
    // Peeks rather than gets, so a later fail() can still report the same entry.
    return ERR_GET_REASON(ERR_peek_last_error());
}

void fail(const QString& what)
{
    const QString errors = takeErrors();
    throw AppError(errors.isEmpty() ? what : what + QStringLiteral(": ") + errors);
}

Bio memoryBio()
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio)
        fail(QStringLiteral("BIO_new"));
    return bio;
}

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the bytes: data points into the BIO's own buffer and is not valid after the BIO is
    // freed.
    return QByteArray(data, qsizetype(size));
}

} // namespace OpenSsl
