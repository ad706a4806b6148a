/*
 * Generates an RSA key and writes it, its public half and a signed certificate request as PEM
 * text. csrSubjectFault and certificateRequestPem both take their values from csrSubjectEntries
 * and encode them with encodeEntry under entryRule, so the check judges exactly what the request
 * will hold. OpenSSL failures go to OpenSsl::fail, and the code after each such call relies on it
 * not returning. The public operations that read or report OpenSSL errors first clear its error
 * queue, so that an old error is not taken for a new one.
 */
#include "mailboxes/KeyMaterial.h"

#include "store/OpenSsl.h"
#include "store/Routines.h"

#include <QStringList>

#include <openssl/asn1.h>
#include <openssl/asn1err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

constexpr int kKeyBits = 2048;

// Directory strings of the subject: PrintableString when the value fits it, UTF8String
// otherwise. Kept local instead of changing OpenSSL's process-wide default mask.
constexpr unsigned long kDirectoryStringMask = B_ASN1_PRINTABLESTRING | B_ASN1_UTF8STRING;

QString pemText(BIO* bio)
{
    // PEM is plain ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(OpenSsl::bioBytes(bio));
}

bool isAscii(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() > 127)
            return false;
    }
    return true;
}

// How OpenSSL may encode a subject entry: its string types and the bounds of its length.
struct EntryRule
{
    int nid = NID_undef;
    unsigned long mask = kDirectoryStringMask;
    // OpenSSL applies a bound only when it is above zero, so -1 means no limit.
    long minSize = -1;
    long maxSize = -1;
};

EntryRule entryRule(const QString& field)
{
    EntryRule rule;
    rule.nid = OBJ_txt2nid(field.toLatin1().constData());
    if (rule.nid == NID_undef)
        OpenSsl::fail(QStringLiteral("OBJ_txt2nid"));
    // The table's size limits and fixed types (C is a two-letter PrintableString,
    // emailAddress an IA5String) still apply; only the free choice is narrowed.
    if (const ASN1_STRING_TABLE* table = ASN1_STRING_TABLE_get(rule.nid)) {
        rule.mask = table->mask;
        // STABLE_NO_MASK marks the fixed types. Narrowing emailAddress's IA5String by the
        // directory mask would leave no permitted type at all.
        if (!(table->flags & STABLE_NO_MASK))
            rule.mask &= kDirectoryStringMask;
        rule.minSize = table->minsize;
        rule.maxSize = table->maxsize;
    }
    return rule;
}

// The value as an ASN.1 string under the rule; without out, only whether it fits. Below
// zero when it does not, with OpenSSL's reason queued.
int encodeEntry(const EntryRule& rule, const QString& value, ASN1_STRING** out)
{
    // The flag tells OpenSSL how to read the bytes. As UTF-8 they are decoded first, so the length
    // bounds count characters: "ü" is two bytes but one character.
    const bool ascii = isAscii(value);
    const QByteArray bytes = ascii ? value.toLatin1() : value.toUtf8();
    return ASN1_mbstring_ncopy(out, reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()),
                               ascii ? MBSTRING_ASC : MBSTRING_UTF8, rule.mask, rule.minSize, rule.maxSize);
}

void addEntry(X509_NAME* name, const QString& field, const QString& value)
{
    const EntryRule rule = entryRule(field);
    // Null makes OpenSSL allocate the string, which str then owns. The name stores its own copy.
    ASN1_STRING* raw = nullptr;
    if (encodeEntry(rule, value, &raw) < 0)
        OpenSsl::fail(QStringLiteral("ASN1_mbstring_ncopy"));
    const OpenSsl::Asn1String str(raw);
    // The -1 and 0 append the entry as a separate component at the end, so the subject keeps the
    // order of the calls.
    if (!X509_NAME_add_entry_by_NID(name, rule.nid, ASN1_STRING_type(str.get()), ASN1_STRING_get0_data(str.get()),
                                    ASN1_STRING_length(str.get()), -1, 0))
        OpenSsl::fail(QStringLiteral("X509_NAME_add_entry_by_NID"));
}

} // namespace

// Replaces each Polish letter by the one at the same position in the second string, so both must
// keep equal length and order. "Łódź" becomes "Lodz": Ł is at index 12, where the other string has
// L. Other characters, such as "ü", pass unchanged.
QString rpol(const QString& Input)
{
    static const QString from = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString to = QStringLiteral("acelnoszzACELNOSZZ");
    QString result = Input;
    for (QChar& c : result) {
        const qsizetype i = from.indexOf(c);
        if (i >= 0)
            c = to.at(i);
    }
    return result;
}

// The list order is the order of the entries in the request. Values are trimmed and stripped of
// Polish letters first, and those left empty are omitted, so a blank country is absent rather than
// too short.
QList<QPair<QString, QString>> csrSubjectEntries(const CsrSubject& subject)
{
    const QList<QPair<QString, QString>> ordered = {
        {QStringLiteral("CN"), subject.domain},          {QStringLiteral("OU"), subject.department},
        {QStringLiteral("ST"), subject.province},        {QStringLiteral("O"), subject.organisation},
        {QStringLiteral("C"), subject.country},          {QStringLiteral("L"), subject.locality},
        {QStringLiteral("emailAddress"), subject.email},
    };
    QList<QPair<QString, QString>> entries;
    for (const auto& [field, raw] : ordered) {
        const QString value = rpol(trimControl(raw));
        if (!value.isEmpty())
            entries.append({field, value});
    }
    return entries;
}

// Tries each entry without keeping the encoded string and returns the first that does not fit, or
// nothing. It searches in formOrder, not in request order: with both C and CN at fault, C is
// reported. A field left empty has no entry and so cannot be at fault.
std::optional<CsrFieldFault> csrSubjectFault(const CsrSubject& subject)
{
    static const QStringList formOrder = {QStringLiteral("C"), QStringLiteral("ST"), QStringLiteral("L"),
                                          QStringLiteral("O"), QStringLiteral("OU"), QStringLiteral("emailAddress"),
                                          QStringLiteral("CN")};
    const QList<QPair<QString, QString>> entries = csrSubjectEntries(subject);
    OpenSsl::clearErrors();
    for (const QString& field : formOrder) {
        for (const auto& [name, value] : entries) {
            if (name != field)
                continue;
            const EntryRule rule = entryRule(field);
            if (encodeEntry(rule, value, nullptr) >= 0)
                continue;
            // For example, C as "POL" has 3 characters against bounds of 2 and 2, which gives
            // TooLong with both lengths set to 2.
            CsrFieldFault fault;
            fault.field = field;
            fault.minLength = int(rule.minSize);
            fault.maxLength = int(rule.maxSize);
            switch (OpenSsl::lastReason()) {
            case ASN1_R_STRING_TOO_LONG:
                fault.reason = CsrFieldFault::TooLong;
                break;
            case ASN1_R_STRING_TOO_SHORT:
                fault.reason = CsrFieldFault::TooShort;
                break;
            case ASN1_R_ILLEGAL_CHARACTERS:
                fault.reason = CsrFieldFault::IllegalCharacters;
                break;
            default:
                // Any other reason is not something the user can correct in the field, so it is
                // raised as an OpenSSL failure.
                OpenSsl::fail(QStringLiteral("ASN1_mbstring_ncopy"));
            }
            // The refusal has been turned into a result; its queued error must not show up in a
            // later call.
            OpenSsl::clearErrors();
            return fault;
        }
    }
    return std::nullopt;
}

KeyMaterial KeyMaterial::generate()
{
    OpenSsl::clearErrors();
    const OpenSsl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx)
        OpenSsl::fail(QStringLiteral("EVP_PKEY_CTX_new_from_name"));
    // These calls can report failure with a negative number as well as zero, so testing with "!"
    // would miss some.
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0)
        OpenSsl::fail(QStringLiteral("EVP_PKEY_keygen_init"));
    if (EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0)
        OpenSsl::fail(QStringLiteral("EVP_PKEY_CTX_set_rsa_keygen_bits"));
    // Must start as null, so that OpenSSL allocates the key; the KeyMaterial returned takes it
    // over.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &key) <= 0)
        OpenSsl::fail(QStringLiteral("EVP_PKEY_generate"));
    return KeyMaterial(key);
}

QString KeyMaterial::privateKeyPem() const
{
    OpenSsl::clearErrors();
    const OpenSsl::Bio bio = OpenSsl::memoryBio();
    // An explicit empty passphrase with no callback: OpenSSL must never fall back to its
    // default callback, which would prompt on a terminal.
    static const char emptyPassword[] = "";
    if (!PEM_write_bio_PKCS8PrivateKey(bio.get(), m_key.get(), EVP_aes_256_cbc(), emptyPassword, 0, nullptr, nullptr))
        OpenSsl::fail(QStringLiteral("PEM_write_bio_PKCS8PrivateKey"));
    return pemText(bio.get());
}

// Writes only the public half, in the general "PUBLIC KEY" form that also names the algorithm.
QString KeyMaterial::publicKeyPem() const
{
    OpenSsl::clearErrors();
    const OpenSsl::Bio bio = OpenSsl::memoryBio();
    if (!PEM_write_bio_PUBKEY(bio.get(), m_key.get()))
        OpenSsl::fail(QStringLiteral("PEM_write_bio_PUBKEY"));
    return pemText(bio.get());
}

QString KeyMaterial::certificateRequestPem(const CsrSubject& subject) const
{
    OpenSsl::clearErrors();
    const OpenSsl::X509Name name(X509_NAME_new());
    if (!name)
        OpenSsl::fail(QStringLiteral("X509_NAME_new"));
    // A value that does not fit its field ends in OpenSsl::fail here, without naming the field;
    // csrSubjectFault, called beforehand, gives the caller a fault to show.
    for (const auto& [field, value] : csrSubjectEntries(subject))
        addEntry(name.get(), field, value);

    const OpenSsl::X509Req req(X509_REQ_new());
    if (!req)
        OpenSsl::fail(QStringLiteral("X509_REQ_new"));
    // The field counts from zero: 0 stands for version 1, the one defined for PKCS #10 requests.
    if (!X509_REQ_set_version(req.get(), 0))
        OpenSsl::fail(QStringLiteral("X509_REQ_set_version"));
    // The request takes a copy, so name is still freed on its own.
    if (!X509_REQ_set_subject_name(req.get(), name.get()))
        OpenSsl::fail(QStringLiteral("X509_REQ_set_subject_name"));
    if (!X509_REQ_set_pubkey(req.get(), m_key.get()))
        OpenSsl::fail(QStringLiteral("X509_REQ_set_pubkey"));
    // Signing comes last because the signature covers the version, subject and public key; a
    // change after it would make it invalid. The private half of the same key signs, which proves
    // that the requester holds it.
    if (X509_REQ_sign(req.get(), m_key.get(), EVP_sha256()) <= 0)
        OpenSsl::fail(QStringLiteral("X509_REQ_sign"));

    const OpenSsl::Bio bio = OpenSsl::memoryBio();
    if (!PEM_write_bio_X509_REQ(bio.get(), req.get()))
        OpenSsl::fail(QStringLiteral("PEM_write_bio_X509_REQ"));
    return pemText(bio.get());
}
