#pragma once

#include "browser/FolderTree.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class FolderTreeModel;
class ServiceAccess;
class ServiceJob;

// The user's own folders of a mailbox made, renamed and deleted in the service, one change at a
// time, each a service job for the mailbox (held by its identity) that ends with finished().
// A name is checked before anything is sent: trimmed, 1 to 30 characters, none of the fixed
// folders' names (the service's or the Polish ones the tree shows, in any case), not the name of
// another folder of the mailbox as the tree knows them. Only "defined" folders of the tree can be
// renamed or deleted; the letters of a deleted folder go back where they came from (the service
// decides: Przychodzące or Wysłane).
class FolderEdits : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Done,      // the service made the change
        Refused,   // the service refused it: the text holds its reasons
        Failed,    // no answer, or an unexpected one: the text holds the gateway's words
        Cancelled, // cancel() stopped it; the service may or may not have made it
    };
    Q_ENUM(Outcome)
    enum class Edit
    {
        Create,
        Rename,
        Delete,
    };
    Q_ENUM(Edit)

    static constexpr int MaxNameLength = 30;

    FolderEdits(ServiceAccess& service, const FolderTreeModel& tree, QObject* parent = nullptr);
    ~FolderEdits() override;

    // What is wrong with a folder name (as typed) for a mailbox whose folders have the names
    // taken, for the user; empty when it may be sent.
    static QString nameProblem(const QString& name, const QStringList& taken);
    // The label a new folder is made with: its name folded to upper-case Latin letters and
    // digits, anything else one "_", at most 30 characters; empty when nothing is left (the
    // service then makes one).
    static QString labelFor(const QString& name);
    // The names of the mailbox's folders in the tree but the one with the id except.
    QStringList takenNames(const QString& mailbox, const QString& except = QString()) const;
    // A folder of the mailbox as the tree has it, by its id.
    std::optional<TNodeData> folder(const QString& mailbox, const QString& directoryId) const;

    // Each starts its change and returns an empty text, or returns why nothing was started: the
    // name's problem, a folder that is not the user's, another change under way, a mailbox gone.
    QString create(const QString& mailbox, const QString& name);
    QString rename(const QString& mailbox, const QString& directoryId, const QString& name);
    QString remove(const QString& mailbox, const QString& directoryId);
    // Stops the change under way; finished(Cancelled) follows at once.
    void cancel();
    bool isRunning() const { return !m_job.isNull(); }

    // The change under way, or the last one: what it was, the mailbox, the folder's id (empty
    // for a new folder), its label (a rename or deletion), the name sent (a new or renamed
    // folder's) or the folder's name (a deleted one).
    Edit edit() const { return m_edit; }
    const QString& mailbox() const { return m_mailbox; }
    const QString& directoryId() const { return m_directoryId; }
    const QString& label() const { return m_label; }
    const QString& name() const { return m_name; }

Q_SIGNALS:
    // The change ended; text tells the user how (the service's reasons on a refusal).
    void finished(FolderEdits::Outcome outcome, const QString& text);

private:
    // The user's folder to change, or why it cannot be changed.
    QString userFolder(const QString& mailbox, const QString& directoryId, TNodeData& found) const;
    // A user's folder that can be changed now (no other change under way, its mailbox there),
    // or why not.
    QString changeable(const QString& mailbox, const QString& directoryId, int& mbox_idx, TNodeData& found) const;
    void start(Edit edit, const QString& mailbox, int mbox_idx, const QByteArray& method, const QString& path,
               const QString& bodyMember);
    void answered();
    QString doneText() const;

    ServiceAccess& m_service;
    const FolderTreeModel& m_tree;
    QPointer<ServiceJob> m_job;
    Edit m_edit = Edit::Create;
    QString m_mailbox;
    QString m_directoryId;
    QString m_label;
    QString m_name;
};
