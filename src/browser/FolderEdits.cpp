/*
 * Creates, renames and deletes a mailbox's folders through service jobs, one at a time. create(),
 * rename() and remove() first run their checks against the tree, then record what is being changed
 * and hand over to start(); a non-empty return means that no job was started and no finished()
 * will come for the call. The job's end reaches answered(), which turns it into an outcome, while
 * cancel() reports its own. The recorded folder, name and mailbox outlive the job, so a slot on
 * finished() can still read them. The tree is only read here, not updated.
 */
#include "browser/FolderEdits.h"

#include "browser/FolderTreeModel.h"
#include "browser/ServiceChanges.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/Config.h"
#include "store/TextFold.h"

#include <algorithm>

namespace {

// The fixed folders' names in the service, and the Polish ones it may give them: no folder of the
// user's may take them.
const char* const ServiceFolderNames[] = {"INBOX",    "OUTBOX",  "SENT",    "DRAFT",       "DRAFTS", "TRASH",
                                          "Odebrane", "Wysłane", "Robocze", "Do wysłania", "Kosz"};

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasControlCharacters(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

const QString GoneMailbox = QStringLiteral("Skrzynka nie istnieje (została usunięta).");
const QString Busy = QStringLiteral("Trwa poprzednia zmiana folderów; poczekaj na jej zakończenie.");

} // namespace

FolderEdits::FolderEdits(ServiceAccess& service, const FolderTreeModel& tree, QObject* parent)
    : QObject(parent), m_service(service), m_tree(tree)
{
}

FolderEdits::~FolderEdits()
{
    // A job still running is dropped without a finished(), unlike in cancel().
    ServiceJob::drop(m_job);
}

QString FolderEdits::nameProblem(const QString& name, const QStringList& taken)
{
    // All checks work on the trimmed name, and create() and rename() send it trimmed too, so a
    // line break pasted at the end is cut off and not refused.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Podaj nazwę folderu (od 1 do %1 znaków).").arg(MaxNameLength);
    // Characters as the service counts them: a letter outside the basic plane is one.
    const qsizetype length = trimmed.toUcs4().size();
    if (length > MaxNameLength)
        return QStringLiteral("Nazwa folderu może mieć najwyżej %1 znaków (wpisana ma %2).")
            .arg(MaxNameLength)
            .arg(length);
    if (hasControlCharacters(trimmed))
        return QStringLiteral("Nazwa folderu nie może zawierać znaków sterujących ani podziałów wiersza.");
    // Checked before the taken names, which can also hold the fixed folders' Polish names, so that
    // those get the message about a fixed folder.
    QStringList fixed = FolderTreeModel::fixedFolderNames();
    for (const char* serviceName : ServiceFolderNames)
        fixed << QString::fromUtf8(serviceName);
    for (const QString& reserved : std::as_const(fixed)) {
        if (sameName(trimmed, reserved))
            return QStringLiteral("Nazwa „%1” należy do folderu stałego; wybierz inną.").arg(trimmed);
    }
    for (const QString& existing : taken) {
        if (sameName(trimmed, existing.trimmed()))
            return QStringLiteral("Folder o nazwie „%1” już istnieje w tej skrzynce.").arg(existing.trimmed());
    }
    return QString();
}

QString FolderEdits::labelFor(const QString& name)
{
    // Folded as the quick filter folds, so "Sprawy sądowe 2024!" gives SPRAWY_SADOWE_2024.
    QString label;
    // In the example the final "!" leaves SPRAWY_SADOWE_2024_ until the loop below chops it. A run
    // of other characters gives one "_", and none is put at the start, so a name such as "!!!"
    // yields an empty label.
    for (QChar c : foldForFilter(name.trimmed()).toUpper()) {
        const bool plain =
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (plain)
            label += c;
        else if (!label.isEmpty() && !label.endsWith(QLatin1Char('_')))
            label += QLatin1Char('_');
    }
    // The cut can land just after a "_", so trailing ones are chopped only after it; a long name
    // can then give a label of 29 characters.
    label.truncate(MaxNameLength);
    while (label.endsWith(QLatin1Char('_')))
        label.chop(1);
    return label;
}

QStringList FolderEdits::takenNames(const QString& mailbox, const QString& except) const
{
    QStringList names;
    for (const TNodeData& folder : m_tree.foldersOf(indexOfMailbox(mailbox))) {
        // Without the isEmpty() test, an empty except would leave out the folders that have no id.
        if (except.isEmpty() || folder.directoryId != except)
            names << folder.plname;
    }
    return names;
}

std::optional<TNodeData> FolderEdits::folder(const QString& mailbox, const QString& directoryId) const
{
    // Folders listed without an id hold an empty one, so an empty id would match the first of
    // them.
    if (directoryId.isEmpty())
        return std::nullopt;
    for (const TNodeData& folder : m_tree.foldersOf(indexOfMailbox(mailbox))) {
        if (folder.directoryId == directoryId)
            return folder;
    }
    return std::nullopt;
}

// Looks the folder up by id in the tree as it is now, which may have been rebuilt since the caller
// took the id; found is written only on success.
QString FolderEdits::userFolder(const QString& mailbox, const QString& directoryId, TNodeData& found) const
{
    const std::optional<TNodeData> known = folder(mailbox, directoryId);
    if (!known)
        return QStringLiteral("Tego folderu nie ma już na liście; odśwież listę folderów.");
    if (!known->isUserFolder())
        return QStringLiteral("Folderu stałego „%1” nie można zmieniać ani usuwać.").arg(known->plname);
    found = *known;
    return QString();
}

// Shared by rename() and remove(). The mailbox's position is looked up afresh from its identity;
// mbox_idx and found are fit for use only when the returned text is empty.
QString FolderEdits::changeable(const QString& mailbox, const QString& directoryId, int& mbox_idx,
                                TNodeData& found) const
{
    if (isRunning())
        return Busy;
    mbox_idx = indexOfMailbox(mailbox);
    if (mbox_idx < 0)
        return GoneMailbox;
    return userFolder(mailbox, directoryId, found);
}

QString FolderEdits::create(const QString& mailbox, const QString& name)
{
    if (isRunning())
        return Busy;
    const int mbox_idx = indexOfMailbox(mailbox);
    if (mbox_idx < 0)
        return GoneMailbox;
    if (const QString problem = nameProblem(name, takenNames(mailbox)); !problem.isEmpty())
        return problem;
    // A new folder has no id yet, and its label is not recorded; clearing drops what the previous
    // change left for directoryId() and label().
    m_directoryId.clear();
    m_label.clear();
    m_name = name.trimmed();
    start(Edit::Create, mailbox, mbox_idx, "POST", QStringLiteral("directories"), QStringLiteral("directoryName"));
    return QString();
}

QString FolderEdits::rename(const QString& mailbox, const QString& directoryId, const QString& name)
{
    int mbox_idx = -1;
    TNodeData found;
    if (const QString problem = changeable(mailbox, directoryId, mbox_idx, found); !problem.isEmpty())
        return problem;
    // The comparison is exact, so changing only the case, "umowy" to "Umowy", goes on. It has to
    // stand apart because the folder's own name is left out of the taken names below and would
    // pass there.
    if (name.trimmed() == found.plname)
        return QStringLiteral("Folder ma już nazwę „%1”.").arg(found.plname);
    if (const QString problem = nameProblem(name, takenNames(mailbox, directoryId)); !problem.isEmpty())
        return problem;
    m_directoryId = directoryId;
    m_label = found.labeln;
    // start() builds the request body from m_name, so it must be set before the call.
    m_name = name.trimmed();
    start(Edit::Rename, mailbox, mbox_idx, "PATCH", QStringLiteral("directories/") + pathSegment(directoryId),
          QStringLiteral("newDirectoryName"));
    return QString();
}

QString FolderEdits::remove(const QString& mailbox, const QString& directoryId)
{
    int mbox_idx = -1;
    TNodeData found;
    if (const QString problem = changeable(mailbox, directoryId, mbox_idx, found); !problem.isEmpty())
        return problem;
    m_directoryId = directoryId;
    m_label = found.labeln;
    m_name = found.plname;
    start(Edit::Delete, mailbox, mbox_idx, "DELETE", QStringLiteral("directories/") + pathSegment(directoryId),
          QString());
    return QString();
}

void FolderEdits::start(Edit edit, const QString& mailbox, int mbox_idx, const QByteArray& method, const QString& path,
                        const QString& bodyMember)
{
    m_edit = edit;
    m_mailbox = mailbox;
    JsonValue body;
    if (!bodyMember.isEmpty())
        body[bodyMember.toStdString()] = m_name.toStdString();
    // A new folder's label is given with it: it is fixed from then on, whatever the name becomes.
    if (edit == Edit::Create && !labelFor(m_name).isEmpty())
        body["directoryLabel"] = labelFor(m_name).toStdString();
    m_job = m_service.startQuietExchange(changeRequest(m_service, mbox_idx, method, path, body), mailbox, this);
    connect(m_job, &ServiceJob::finished, this, &FolderEdits::answered);
}

void FolderEdits::answered()
{
    // Reached through the job's signal, so sender() is the job that ended; one that takeFinished()
    // turns down against m_job reports nothing.
    auto* job = qobject_cast<ServiceJob*>(sender());
    if (!ServiceJob::takeFinished(m_job, job))
        return;
    const ChangeAnswer answer = readChange(*job);
    switch (answer.kind) {
    case ChangeAnswer::Done:
        Q_EMIT finished(Outcome::Done, doneText());
        return;
    case ChangeAnswer::Refused:
        Q_EMIT finished(Outcome::Refused, answer.text);
        return;
    case ChangeAnswer::Failed:
        Q_EMIT finished(Outcome::Failed, answer.text);
        return;
    }
}

void FolderEdits::cancel()
{
    if (!isRunning())
        return;
    // m_edit, m_name and the other records stay as they were, so a slot can tell what was
    // cancelled.
    ServiceJob::drop(m_job);
    Q_EMIT finished(Outcome::Cancelled, QStringLiteral("Anulowano"));
}

QString FolderEdits::doneText() const
{
    switch (m_edit) {
    case Edit::Create:
        return QStringLiteral("Utworzono folder „%1”.").arg(m_name);
    case Edit::Rename:
        return QStringLiteral("Zmieniono nazwę folderu na „%1”.").arg(m_name);
    case Edit::Delete:
        return QStringLiteral("Usunięto folder „%1”.").arg(m_name);
    }
    return QString();
}
