/*
 * Turns e-mails into JSON by running a Python script over files and parsing what it prints. A
 * message held in memory is first written to a temporary file, so both ways of reading share one
 * parser. The file list and the hash help tests find saved mails and compare attachments.
 */
#include "MailReader.h"

#include "SandboxServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace MailReader {

QJsonArray readFiles(const QStringList& paths, QString* error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{SandboxServer::sourceDir() + QStringLiteral("/tests/forwarding/mailparse.py")} + paths);
    // waitForFinished() is also false when python could not be started; stderr is empty then, and
    // errorString() supplies the reason.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
        return QJsonArray();
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse);
    if (!document.isArray() && error)
        *error = parse.errorString();
    return document.array();
}

QJsonObject readMessage(const QByteArray& mime, QString* error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(mime) != mime.size()) {
        if (error)
            *error = file.errorString();
        return QJsonObject();
    }
    // Closing flushes the buffered bytes, which the script must find on disk when it opens the
    // file.
    file.close();
    // After a failure the array is empty; at(0) then gives an undefined value and toObject() an
    // empty object. The temporary folder lasts until this call has returned.
    return readFiles({path}, error).at(0).toObject();
}

QStringList mailFiles(const QString& folder)
{
    QStringList files;
    // The order is that of the names, so it follows age just as far as the names do: "10.eml"
    // comes before "9.eml".
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries)
        files << entry.absoluteFilePath();
    return files;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace MailReader
