#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <openssl/types.h>

typedef struct X509_req_st X509_REQ;

// The one place where OpenSSL's objects get owners and its error queue becomes AppError.
namespace OpenSsl {

// Frees each kind of OpenSSL object with its own function.
struct Free
{
    void operator()(ASN1_STRING* p) const;
    void operator()(BIO* p) const;
    void operator()(EVP_MD_CTX* p) const;
    void operator()(EVP_PKEY* p) const;
    void operator()(EVP_PKEY_CTX* p) const;
    void operator()(OSSL_DECODER_CTX* p) const;
    void operator()(X509_NAME* p) const;
    void operator()(X509_REQ* p) const;
};

using Asn1String = std::unique_ptr<ASN1_STRING, Free>;
using Bio = std::unique_ptr<BIO, Free>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free>;
using Pkey = std::unique_ptr<EVP_PKEY, Free>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free>;
using DecoderCtx = std::unique_ptr<OSSL_DECODER_CTX, Free>;
using X509Name = std::unique_ptr<X509_NAME, Free>;
using X509Req = std::unique_ptr<X509_REQ, Free>;

// Empties this thread's error queue. An operation starts with it, so that what a failure
// reports belongs to that operation alone.
void clearErrors();

// Empties the error queue into one text: OpenSSL's line for each entry, oldest first,
// joined by "; ". Empty when nothing was queued.
QString takeErrors();

// The reason code of the newest queued error (such as ASN1_R_STRING_TOO_LONG), 0 when
// nothing was queued. The queue keeps it.
int lastReason();

// Raises AppError with "<what>: <the queued errors>", or just <what> when OpenSSL queued
// nothing. The queue is empty afterwards.
[[noreturn]] void fail(const QString& what);

// A new memory BIO; raises AppError when OpenSSL cannot make one.
Bio memoryBio();

// Everything written to a memory BIO so far.
QByteArray bioBytes(BIO* bio);

} // namespace OpenSsl
