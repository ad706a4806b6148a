#pragma once

#include "store/SqlCipherDatabase.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class Tf1;

// A letter kept on this computer until the service has it (table letter_drafts): what was
// written, and how far its sending got, so that a crash loses nothing and sends nothing twice.
struct StoredLetter
{
    enum class State
    {
        Editing,   // being written, or kept after a refusal: nothing is under way
        Sending,   // the send call is going out; its answer has not come
        Following, // the service took it (taskId); the outcome per recipient is awaited
        Unknown    // the send call got no answer: whether it went is checked in "Wysłane"
    };

    qint64 id = 0;
    QJsonObject letter; // Letter::toJson
    State state = State::Editing;
    QString clientRef;    // the reference the letter carries to the service, to be found again
    QString serviceDraft; // the service's draft id while it holds one
    QString taskId;
    QString outcome;    // what the last send ended with, for the editor
    qint64 updated = 0; // seconds since 1970, UTC

    static QString stateName(State state);
    static State stateOf(const QString& name);
};

// A recently used recipient (table recent_recipients).
struct RecentRecipient
{
    QString address;
    QString name;
    qint64 used = 0;
};

// The local drafts and the recent recipients. Each change is one statement or one transaction.
class LetterStore
{
public:
    explicit LetterStore(Tf1& store) : m_store(store) {}

    // A new row; its id.
    qint64 add(const StoredLetter& letter);
    // Writes every member of the row with letter.id; false when it is gone.
    bool save(const StoredLetter& letter);
    bool find(qint64 id, StoredLetter& out);
    void remove(qint64 id);
    // The letters of a mailbox (its identity) or of every mailbox (empty), newest first.
    QList<StoredLetter> letters(const QString& mailbox = QString());
    // The letters whose sending is under way or unresolved (after a restart: to follow up).
    QList<StoredLetter> unfinished();

    // Notes that these addresses were written to now (the newest first when offered).
    void noteRecipients(const QList<QPair<QString, QString>>& addressAndName, qint64 now);
    QList<RecentRecipient> recentRecipients(int limit = 50);

    // The last status seen of each letter the mailbox (its identity) sent (table sent_status),
    // by message id; and the statuses seen now, replacing those.
    QHash<QString, QString> sentStatuses(const QString& mailbox);
    void noteSentStatuses(const QString& mailbox, const QHash<QString, QString>& statuses);

private:
    // where: a WHERE clause with named parameters, or empty.
    QList<StoredLetter> select(const QString& where, const SqlParams& params);

    Tf1& m_store;
};
