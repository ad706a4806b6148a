/*
 * Turns one mailbox into a password-sealed byte array and back. seal builds the header, derives a
 * key from the password and a fresh salt, and encrypts a JSON record with the header as
 * authenticated data. open checks the header before it pays for the key derivation, and parses the
 * record only once the tag has verified. Both share acceptable, deriveKey, gcmContext and the
 * kFields table, so a change to one of these changes writing and reading together. readFile and
 * writeFile move the bytes to and from disk, and the last two functions work on the mailbox list.
 */
#include "mailboxes/MailboxBackup.h"

#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/OpenSsl.h"
#include "store/Routines.h"

#include <QFile>
#include <QSaveFile>

#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <utility>

namespace MailboxBackup {

namespace {

const QByteArray kMagic = QByteArrayLiteral("SKRYTEX-MAILBOX\n");
constexpr char kVersion = 1;
constexpr char kScrypt = 1;
constexpr int kSaltSize = 16;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;
// The leading 16 is the length of kMagic; then come version, derivation and three cost bytes.
// Reading uses literal offsets from 17 to 21, so a change of layout has to be made there too.
constexpr int kHeaderSize = 16 + 1 + 1 + 3 + kSaltSize + kNonceSize; // 49
constexpr quint64 kScryptMemoryLimit = 256ull * 1024 * 1024;
// A mailbox file is a few kilobytes; anything this large was picked by mistake.
constexpr qint64 kLargestFile = 1024 * 1024;

// Matched by position with the pointers in field(): reordering one list alone would put values
// into the wrong members. recordFromJson demands every name listed here, so adding one makes files
// written earlier count as damaged.
const char* const kFields[] = {"name", "address", "sysname", "keyprv", "keypub", "csr", "def_toemail", "def_ccemail"};

// The pointer leads into m and lives only as long as m does. The index is not checked; callers
// stay within kFields.
QString* field(TSkrzynka& m, int i)
{
    QString* const fields[] = {&m.name,   &m.address, &m.sysname,     &m.keyprv,
                               &m.keypub, &m.csr,     &m.def_toemail, &m.def_ccemail};
    return fields[i];
}

Error damaged()
{
    return Error(Error::WrongPasswordOrDamaged,
                 QStringLiteral("Nieprawidłowe hasło albo uszkodzony plik kopii skrzynki."));
}

Error notABackup()
{
    return Error(Error::NotABackup, QStringLiteral("Wybrany plik nie jest kopią skrzynki programu Skrytex."));
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Key bytes and password bytes are wiped when they go, whatever way the function ends.
class SecretBytes
{
public:
    // Meant for a temporary. A QByteArray still shared with another owner would detach in the
    // destructor's data() call, and only the detached copy would be wiped.
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes() { OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size())); }
    // The source is left with an empty array, so its destructor wipes zero bytes and not the
    // buffer that now belongs to the target.
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::exchange(other.m_bytes, QByteArray())) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes& operator=(SecretBytes&&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_bytes.data()); }
    const char* chars() const { return m_bytes.constData(); }
    size_t size() const { return size_t(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

bool acceptable(const KdfParameters& kdf)
{
    // log2N is bounded before it is used as a shift count below.
    if (kdf.log2N < 14 || kdf.log2N > 20 || kdf.r < 1 || kdf.r > 16 || kdf.p < 1 || kdf.p > 4)
        return false;
    // scrypt needs about 128 * r * N bytes. The defaults give 128 * 8 * 65536 = 64 MiB; r = 16
    // with log2N = 20 passes the ranges above but would take 2 GiB and is refused here.
    return 128ull * quint64(kdf.r) * (quint64(1) << kdf.log2N) <= kScryptMemoryLimit;
}

// The costs must have passed acceptable() first, as seal and open both see to; nothing is checked
// again here.
SecretBytes deriveKey(const QString& password, const QByteArray& salt, const KdfParameters& kdf)
{
    // The same password typed with composed or decomposed letters must open the file.
    SecretBytes pass(password.normalized(QString::NormalizationForm_C).toUtf8());
    // The size of this buffer is the output length asked of scrypt, and AES-256 needs exactly
    // these 32 bytes.
    SecretBytes key(QByteArray(kKeySize, '\0'));
    // Entries left in OpenSSL's queue by earlier calls could otherwise be reported as the cause of
    // a failure here.
    OpenSsl::clearErrors();
    // OpenSSL's own ceiling (32 MiB) is below the cost we ask for; the bound comes from acceptable().
    const quint64 maxmem = kScryptMemoryLimit + 16ull * 1024 * 1024;
    if (EVP_PBE_scrypt(pass.chars(), pass.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                       size_t(salt.size()), quint64(1) << kdf.log2N, quint64(kdf.r), quint64(kdf.p), maxmem, key.data(),
                       key.size()) != 1)
        OpenSsl::fail(QStringLiteral("scrypt"));
    return key;
}

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    OpenSsl::clearErrors();
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1)
        OpenSsl::fail(QStringLiteral("RAND_bytes"));
    return bytes;
}

CipherCtx gcmContext(bool encrypt, SecretBytes& key, const QByteArray& nonce)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        OpenSsl::fail(QStringLiteral("EVP_CIPHER_CTX_new"));
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce handed over, because the length has to be known before the nonce is read.
    if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        init(ctx.get(), nullptr, nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.constData())) != 1)
        OpenSsl::fail(QStringLiteral("AES-256-GCM"));
    return ctx;
}

QByteArray recordJson(const TSkrzynka& mailbox)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // field() hands out writable pointers, so it works on a copy of the const mailbox.
    TSkrzynka copy = mailbox;
    for (int i = 0; i < int(std::size(kFields)); ++i)
        record[kFields[i]] = field(copy, i)->toStdString();
    const std::string text = record.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// All or nothing: one missing or non-string member rejects the whole record. Members of TSkrzynka
// outside kFields keep their default values.
TSkrzynka recordFromJson(const QByteArray& plain)
{
    TSkrzynka mailbox;
    // Only the parser's own exceptions are translated below; a damaged() thrown inside the block
    // is not one of them and passes straight through.
    try {
        const nlohmann::json record = nlohmann::json::parse(plain.constBegin(), plain.constEnd());
        if (!record.is_object())
            throw damaged();
        for (int i = 0; i < int(std::size(kFields)); ++i) {
            const auto member = record.find(kFields[i]);
            if (member == record.end() || !member->is_string())
                throw damaged();
            *field(mailbox, i) = QString::fromStdString(member->get<std::string>());
        }
    } catch (const nlohmann::json::exception&) {
        throw damaged();
    }
    return mailbox;
}

// Needs a file that has passed checkHeader, so that index 20 exists. The quint8 casts keep bytes
// above 127 from turning negative.
KdfParameters headerKdf(const QByteArray& file)
{
    return KdfParameters{quint8(file.at(18)), quint8(file.at(19)), quint8(file.at(20))};
}

} // namespace

QString fileSuffix()
{
    return QStringLiteral("skrzynka");
}

QByteArray seal(const TSkrzynka& mailbox, const QString& password, const KdfParameters& kdf)
{
    // The same test as in open(), so a file is not written with costs that open() would refuse. It
    // also keeps each value small enough for its single header byte.
    if (!acceptable(kdf))
        throw AppError(QStringLiteral("Parametry scrypt poza dopuszczalnym zakresem."));
    const QByteArray salt = randomBytes(kSaltSize);
    const QByteArray nonce = randomBytes(kNonceSize);
    QByteArray header = kMagic;
    header.append(kVersion);
    header.append(kScrypt);
    header.append(char(kdf.log2N));
    header.append(char(kdf.r));
    header.append(char(kdf.p));
    header.append(salt);
    header.append(nonce);

    SecretBytes key = deriveKey(password, salt, kdf);
    SecretBytes plain(recordJson(mailbox));
    CipherCtx ctx = gcmContext(true, key, nonce);
    // GCM output is as long as its input, so the buffer is the ciphertext plus the tag: a 200-byte
    // record gives 216 bytes here and a file of 49 + 216 = 265.
    QByteArray cipher(qsizetype(plain.size()) + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    int written = 0;
    int finalWritten = 0;
    // A null output buffer makes OpenSSL take the header as authenticated data, which has to go in
    // before any plaintext. The count this call leaves in written is overwritten by the next one.
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(header.constData()),
                          int(header.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &written, plain.data(), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + written + finalWritten) != 1)
        OpenSsl::fail(QStringLiteral("AES-256-GCM"));
    cipher.truncate(written + finalWritten + kTagSize);
    return header + cipher;
}

void checkHeader(const QByteArray& file)
{
    if (!file.startsWith(kMagic))
        throw notABackup();
    // A file of just the 16 magic bytes has no version byte to read.
    if (file.size() <= kMagic.size())
        throw damaged();
    const int version = quint8(file.at(kMagic.size()));
    // Tested before the full length, so a file of another version is reported as such even if its
    // header is shorter than this one.
    if (version != kVersion)
        throw Error(Error::UnsupportedVersion,
                    QStringLiteral("Ta kopia skrzynki ma format w wersji %1, którego ten program nie zna.\r\n"
                                   "Zaimportuj ją nowszą wersją programu Skrytex.")
                        .arg(version));
    if (file.size() < kHeaderSize + kTagSize)
        throw damaged();
}

TSkrzynka open(const QByteArray& file, const QString& password)
{
    checkHeader(file);
    const KdfParameters kdf = headerKdf(file);
    // The header is not authenticated yet at this point, so its costs are bounded before deriveKey
    // spends memory and time on them.
    if (file.at(17) != kScrypt || !acceptable(kdf))
        throw damaged();
    const QByteArray header = file.left(kHeaderSize);
    // The salt fills bytes 21 to 36 and the nonce 37 to 48. In a file of 265 bytes the ciphertext
    // is then 265 - 49 - 16 = 200 bytes.
    const QByteArray salt = file.mid(21, kSaltSize);
    const QByteArray nonce = file.mid(21 + kSaltSize, kNonceSize);
    const QByteArray cipher = file.mid(kHeaderSize, file.size() - kHeaderSize - kTagSize);
    QByteArray tag = file.right(kTagSize);

    SecretBytes key = deriveKey(password, salt, kdf);
    CipherCtx ctx = gcmContext(false, key, nonce);
    SecretBytes plain(QByteArray(cipher.size() + kTagSize, '\0'));
    int written = 0;
    int finalWritten = 0;
    // Mirrors the calls in seal: header first, then the ciphertext, then the expected tag. What
    // lands in plain is unverified until the final call succeeds, so it must not be used before
    // that.
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(header.constData()),
                          int(header.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &written, reinterpret_cast<const unsigned char*>(cipher.constData()),
                          int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        OpenSsl::fail(QStringLiteral("AES-256-GCM"));
    // A failed tag is the answer, not an error of OpenSSL's: nothing worth reporting is queued.
    const bool authentic = EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &finalWritten) == 1;
    OpenSsl::clearErrors();
    if (!authentic)
        throw damaged();
    return recordFromJson(QByteArray(plain.chars(), written + finalWritten));
}

QByteArray readFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można odczytać pliku %1: %2").arg(fileName, file.errorString()));
    if (file.size() > kLargestFile)
        throw notABackup();
    // A file can grow after the size check, or report a size of 0 when it is not a regular one.
    // Reading one byte past the limit shows the excess without loading the rest.
    const QByteArray bytes = file.read(kLargestFile + 1);
    if (bytes.size() > kLargestFile)
        throw notABackup();
    return bytes;
}

void writeFile(const QString& fileName, const TSkrzynka& mailbox, const QString& password)
{
    // Sealing comes before the file is opened, so a failure in OpenSSL does not touch the target.
    const QByteArray sealed = seal(mailbox, password);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Nie można zapisać pliku %1: %2").arg(fileName, file.errorString()));
    // Owner-only before any byte is written; an existing file's wider rights are not kept.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(sealed) != sealed.size() ||
        !file.commit()) {
        // Copied before cancelWriting, so the message tells of the step that failed. The chained
        // condition stops at the first failure, so commit is reached only after a complete write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw AppError(QStringLiteral("Nie można zapisać pliku %1: %2").arg(fileName, reason));
    }
}

// The comparison is case-sensitive, and the first match wins when several entries share an
// address.
int indexOfAddress(const QString& address)
{
    const QString wanted = trimControl(address);
    for (int i = 0; i < mboxes.size(); ++i) {
        if (trimControl(mboxes.at(i).address) == wanted)
            return i;
    }
    return -1;
}

int store(const TSkrzynka& mailbox, int replaceIndex)
{
    return storeMailbox(mailbox, replaceIndex);
}

} // namespace MailboxBackup
