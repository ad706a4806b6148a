#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// E-mails read back as a recipient's program reads them: tests/forwarding/mailparse.py with
// Python's email package. Each answer is the script's object for one e-mail (subject, from,
// to, cc, body, attachments with their SHA-256, raw facts such as seven_bit); an empty object
// when the script failed, with the reason in *error.
namespace MailReader {
QJsonArray readFiles(const QStringList& paths, QString* error = nullptr);
QJsonObject readMessage(const QByteArray& mime, QString* error = nullptr);
// The .eml files of a folder, oldest first.
QStringList mailFiles(const QString& folder);
// SHA-256 of bytes, in lower-case hex as the script gives it.
QString sha256(const QByteArray& bytes);
} // namespace MailReader
