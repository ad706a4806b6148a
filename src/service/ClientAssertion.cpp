/*
 * Produces a signed JWT with which a client proves its identity to the audience. build() encodes
 * the fixed header and the payload, signs the two joined by a dot, and appends the encoded
 * signature as the third part. Time and jti come in as arguments, so everything before the
 * signature depends only on the input.
 */
#include "service/ClientAssertion.h"

#include "store/AppError.h"
#include "store/OpenSsl.h"
#include "store/Routines.h"

#include <QUuid>
#include <nlohmann/json.hpp>
#include <openssl/decoder.h>
#include <openssl/evp.h>

namespace {

OpenSsl::Pkey loadPrivateKey(const QString& pem)
{
    const QByteArray bytes = pem.toUtf8();
    EVP_PKEY* key = nullptr;
    const OpenSsl::DecoderCtx decoder(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!decoder)
        OpenSsl::fail(QStringLiteral("Nie można wczytać klucza prywatnego skrzynki"));
    // An explicit empty passphrase: the stored key is encrypted under the empty password,
    // and nothing may fall back to OpenSSL's default callback, which prompts on a terminal.
    static const unsigned char empty[1] = {0};
    if (!OSSL_DECODER_CTX_set_passphrase(decoder.get(), empty, 0))
        OpenSsl::fail(QStringLiteral("Nie można wczytać klucza prywatnego skrzynki"));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    size_t length = size_t(bytes.size());
    if (!OSSL_DECODER_from_data(decoder.get(), &data, &length) || !key)
        OpenSsl::fail(QStringLiteral("Nie można wczytać klucza prywatnego skrzynki"));
    // Takes over the key the decoder allocated, so it is freed even if the type check below
    // throws.
    OpenSsl::Pkey owned(key);
    // A key of another type could load without error, but the header promises RS256, which
    // requires RSA.
    if (!EVP_PKEY_is_a(key, "RSA"))
        throw AppError(QStringLiteral("Klucz prywatny skrzynki nie jest kluczem RSA"));
    return owned;
}

QByteArray encodePart(const QByteArray& bytes)
{
    return base64url(QString::fromLatin1(bytes.toBase64())).toLatin1();
}

// Gives the text as a JSON literal with its quotes and escapes: a"b becomes "a\"b".
std::string jsonText(const QString& text)
{
    return nlohmann::json(text.toStdString()).dump();
}

} // namespace

// Only the letters a to z are raised, whatever the locale: address "X" and name "biuro-1" give
// "X.SYSTEM.BIURO-1".
QString ClientAssertion::issuerText(const QString& address, const QString& sysname)
{
    QString name = sysname;
    for (QChar& c : name) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return address + QStringLiteral(".SYSTEM.") + name;
}

QString ClientAssertion::newJti()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray ClientAssertion::headerText()
{
    return QByteArrayLiteral(R"({"alg":"RS256","typ":"JWT"})");
}

// Written by hand to fix the order of the fields and leave out spaces. t is in seconds: for t =
// 1000 the assertion is valid from 1000 and expires at 1600, ten minutes later. Issuer and subject
// are the same.
QByteArray ClientAssertion::payloadText(const QString& audience, qint64 t, const QString& issuer, const QString& jti)
{
    std::string text;
    text += R"({"aud":)" + jsonText(audience);
    text += R"(,"exp":)" + std::to_string(t + 600);
    text += R"(,"iat":)" + std::to_string(t);
    text += R"(,"iss":)" + jsonText(issuer);
    text += R"(,"jti":)" + jsonText(jti);
    text += R"(,"nbf":)" + std::to_string(t);
    text += R"(,"sub":)" + jsonText(issuer);
    text += "}";
    return QByteArray::fromStdString(text);
}

QByteArray ClientAssertion::signRs256(const QString& keyPem, const QByteArray& data)
{
    OpenSsl::clearErrors();
    const auto key = loadPrivateKey(keyPem);
    const OpenSsl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        OpenSsl::fail(QStringLiteral("Nie można podpisać asercji"));
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // With no output buffer this call only reports the largest signature size; the second call
    // signs and sets the actual length, to which the buffer is then cut.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, size_t(data.size())) != 1)
        OpenSsl::fail(QStringLiteral("Nie można podpisać asercji"));
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                       size_t(data.size())) != 1)
        OpenSsl::fail(QStringLiteral("Nie można podpisać asercji"));
    signature.truncate(qsizetype(length));
    return signature;
}

QString ClientAssertion::build(const QString& keyPem, const QString& audience, qint64 t, const QString& issuer,
                               const QString& jti)
{
    // The signature covers the encoded text, not the raw JSON, so the very same bytes must be
    // signed and sent.
    const QByteArray signingInput = encodePart(headerText()) + '.' + encodePart(payloadText(audience, t, issuer, jti));
    return QString::fromLatin1(signingInput + '.' + encodePart(signRs256(keyPem, signingInput)));
}
