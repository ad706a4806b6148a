#pragma once

#include "store/AppError.h"
#include "store/Config.h"

#include <QByteArray>
#include <QString>

// A mailbox's backup file: everything needed to use the mailbox on another computer (name,
// address, system name, private and public key, certificate request, default recipients)
// sealed under a password. The private key exists nowhere but in this computer's encrypted
// configuration, so without such a copy a dead disk means registering a new system in the
// service's portal. The cached token is not part of it.
//
// File format, version 1 (all integers unsigned, one byte each):
//
//   offset  size  content
//        0    16  magic "SKRYTEX-MAILBOX\n" (ASCII)
//       16     1  format version: 1
//       17     1  key derivation: 1 = scrypt
//       18     1  scrypt cost N as its base-2 logarithm (16: N = 65536)
//       19     1  scrypt block size r (8)
//       20     1  scrypt parallelism p (1)
//       21    16  salt, random for every file
//       37    12  AES-GCM nonce, random for every file
//       49     n  AES-256-GCM ciphertext of the record
//   49 + n    16  AES-GCM authentication tag
//
// The key is scrypt(password, salt, N, r, p) with 32 bytes of output; the password is its
// Unicode NFC form in UTF-8. The first 49 bytes are the cipher's additional authenticated
// data, so a change anywhere in the file fails the tag. The record is a UTF-8 JSON object
// whose members "name", "address", "sysname", "keyprv", "keypub", "csr", "def_toemail" and
// "def_ccemail" are strings holding the mailbox's fields as they stand (the keys and the
// request as PEM text); a reader ignores members it does not know. A wrong password and a
// damaged file look the same by design: both fail the tag.
//
// Readers accept N from 2^14 to 2^20, r from 1 to 16 and p from 1 to 4 with at most 256 MiB
// of scrypt memory; anything else is taken for damage, so a changed header cannot make the
// program claim gigabytes.
namespace MailboxBackup {

// Passwords chosen for a new file are at least this long: the file may travel on a stick or
// by e-mail, and whoever holds it can try passwords offline.
constexpr int MinimumPasswordLength = 12;

// What a file extension and a save dialog's filter offer.
QString fileSuffix(); // "skrzynka"

// The cost of new files: 64 MiB of memory and about 0.4 s of one core of a 2-core office
// machine (bench_mailboxbackup measures it); 2^17 took 0.7 s there, too slow for a dialog.
struct KdfParameters
{
    int log2N = 16;
    int r = 8;
    int p = 1;
};

// Why a file could not be taken; the message of each kind is the text the user sees.
class Error : public AppError
{
public:
    enum Kind
    {
        NotABackup,            // some other file
        UnsupportedVersion,    // written by a newer program
        WrongPasswordOrDamaged // the tag failed: wrong password, or a changed or cut file
    };
    Error(Kind kind, const QString& message) : AppError(message), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The sealed file for a mailbox. Raises AppError when OpenSSL fails.
QByteArray seal(const TSkrzynka& mailbox, const QString& password, const KdfParameters& kdf = KdfParameters());

// Checks what can be checked without the password: the magic and the version. Raises
// Error (NotABackup, UnsupportedVersion, or WrongPasswordOrDamaged for a file cut inside
// its header).
void checkHeader(const QByteArray& file);

// The mailbox sealed in the file. Raises Error; token and token_exp are empty and 0.
TSkrzynka open(const QByteArray& file, const QString& password);

// A file's bytes for open(). Raises AppError when it cannot be read, and Error(NotABackup)
// when it is far larger than any mailbox file.
QByteArray readFile(const QString& fileName);

// Writes the sealed mailbox to the file atomically, readable and writable by the owner
// only. Raises AppError on failure; an existing file is then left as it was.
void writeFile(const QString& fileName, const TSkrzynka& mailbox, const QString& password);

// The position in mboxes of the mailbox with this address (blanks around either ignored),
// -1 when there is none.
int indexOfAddress(const QString& address);

// Puts an imported mailbox into mboxes, in place of the one at replaceIndex (which keeps
// its position, so its cached messages stay with it) or at the end for -1, and saves the
// list. Returns the mailbox's position.
int store(const TSkrzynka& mailbox, int replaceIndex);

} // namespace MailboxBackup
