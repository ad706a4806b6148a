/*
 * Builds the resource paths and file names under which messages' archives and attachments are
 * saved. Names are cleaned by localFileName and, where something is appended, cut by UTF-8 bytes
 * so that the ending survives. For a save-all, saveAllClashes tells whether files are in the way,
 * and saveAllTargets then settles a path for each attachment; neither writes anything.
 */
#include "browser/MessageFiling.h"

#include "store/Routines.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {
// Counted in UTF-8 bytes, not characters: "ą" takes two.
constexpr int MaxNameBytes = 255;
} // namespace

QString archiveResource(MessageArchive kind, const QString& messageid)
{
    // Encoding turns a "/" within the id into "%2F", so the id stays a single path segment.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(messageid));
    switch (kind) {
    case MessageArchive::Message:
        return QStringLiteral("/messages/") + id + QStringLiteral("/message-archive-file");
    case MessageArchive::Evidences:
        return QStringLiteral("/evidences/") + id + QStringLiteral("/technical-evidences-file");
    }
    return QString();
}

QString archiveFileName(MessageArchive kind, const QString& date, const QString& sender, const QString& subject)
{
    QStringList head;
    for (const QString& part : {date.trimmed(), sender.trimmed()})
        if (!part.isEmpty())
            head << part;
    // Date "2024-05-01", sender "Urząd" and subject "Decyzja" give "2024-05-01 Urząd - Decyzja"
    // before cleaning.
    QStringList parts;
    if (!head.isEmpty())
        parts << head.join(QLatin1Char(' '));
    if (!subject.trimmed().isEmpty())
        parts << subject.simplified();
    if (kind == MessageArchive::Evidences)
        parts << QStringLiteral("dowody doręczenia");
    if (parts.isEmpty())
        parts << QStringLiteral("wiadomość");
    const QString extension = QStringLiteral(".zip");
    // Cut before the extension is added, so that a long subject never costs the ".zip".
    const QString stem =
        cutToUtf8Bytes(localFileName(parts.join(QStringLiteral(" - "))), MaxNameBytes - int(extension.size()));
    return stem + extension;
}

QString numberedFileName(const QString& name, int n)
{
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".bashrc") is part of the stem, not an extension.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // For "umowa.pdf" and 2, the suffix and the extension take 4 bytes each, leaving 247 for the
    // stem.
    const int room = MaxNameBytes - int(suffix.toUtf8().size() + extension.toUtf8().size());
    return cutToUtf8Bytes(stem, qMax(1, room)) + suffix + extension;
}

QStringList saveAllTargets(const QList<TMsgFileList>& files, const QString& folder, bool replaceExisting)
{
    const QDir dir(folder);
    QSet<QString> batch;
    QStringList targets;
    const auto taken = [&](const QString& name) {
        return batch.contains(name) || (!replaceExisting && QFileInfo::exists(dir.absoluteFilePath(name)));
    };
    for (const TMsgFileList& file : files) {
        const QString clean = localFileName(file.filename);
        QString name = clean;
        // Each try numbers the clean name afresh, giving "a (3).pdf" rather than "a (2) (3).pdf".
        for (int n = 2; taken(name); ++n)
            name = numberedFileName(clean, n);
        // Nothing is on disk yet, so the disk check alone would give two equal names the same
        // path.
        batch.insert(name);
        // localFilePath checks once more that the name leads nowhere outside the folder.
        targets << localFilePath(folder, name);
    }
    return targets;
}

bool saveAllClashes(const QList<TMsgFileList>& files, const QString& folder)
{
    const QDir dir(folder);
    // Equal names within the batch do not count here; saveAllTargets numbers those in either mode.
    for (const TMsgFileList& file : files)
        if (QFileInfo::exists(dir.absoluteFilePath(localFileName(file.filename))))
            return true;
    return false;
}
