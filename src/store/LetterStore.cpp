/*
 * Keeps letters, recent recipients and the statuses of sent messages in the store's database. A
 * letter is written through paramsOf, shared by add and save, and read back through select, which
 * serves find, letters and unfinished. The state name table is used in both directions, so what is
 * written can be recognised again. The two methods that write several rows wrap their loops in a
 * transaction, so a list is stored whole or not at all.
 */
#include "store/LetterStore.h"

#include "store/AppError.h"
#include "store/DataModule.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

// Pairs a state with the text kept in the state column.
struct StateName
{
    StoredLetter::State state;
    const char* name;
};
// These texts are stored in the database. Renaming one would make existing rows read back as
// Unknown.
constexpr StateName stateNames[] = {{StoredLetter::State::Editing, "editing"},
                                    {StoredLetter::State::Sending, "sending"},
                                    {StoredLetter::State::Following, "following"},
                                    {StoredLetter::State::Unknown, "unknown"}};

// The mailbox column is copied out of the letter's JSON so that SQL can filter on it; a letter
// without that key gets an empty mailbox. An updated of 0 is replaced by the current time, while
// any other value is written as it stands, so a letter read back and saved keeps its old time
// unless the caller changes it. The row id is left out, since add has none yet and save appends
// its own.
SqlParams paramsOf(const StoredLetter& letter)
{
    return {{QStringLiteral(":letter"), QString::fromUtf8(QJsonDocument(letter.letter).toJson(QJsonDocument::Compact))},
            {QStringLiteral(":mailbox"), letter.letter.value(QStringLiteral("mailbox")).toString()},
            {QStringLiteral(":state"), StoredLetter::stateName(letter.state)},
            {QStringLiteral(":client_ref"), letter.clientRef},
            {QStringLiteral(":service_draft"), letter.serviceDraft},
            {QStringLiteral(":task_id"), letter.taskId},
            {QStringLiteral(":outcome"), letter.outcome},
            {QStringLiteral(":updated"), letter.updated ? letter.updated : QDateTime::currentSecsSinceEpoch()}};
}

} // namespace

QString StoredLetter::stateName(State state)
{
    for (const StateName& s : stateNames) {
        if (s.state == state)
            return QString::fromLatin1(s.name);
    }
    return QStringLiteral("editing");
}

// The match is exact, including letter case: "sending" gives Sending, but "Sending" gives Unknown.
StoredLetter::State StoredLetter::stateOf(const QString& name)
{
    for (const StateName& s : stateNames) {
        if (name == QLatin1String(s.name))
            return s.state;
    }
    // A state a later program wrote: treated as unresolved, so it is checked, never resent.
    return State::Unknown;
}

// Ignores letter.id and leaves the number to the database. The new id must be read before another
// insert runs on this connection.
qint64 LetterStore::add(const StoredLetter& letter)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    db.exec(QStringLiteral("INSERT INTO letter_drafts (mailbox, letter, state, client_ref, service_draft, task_id, "
                           "outcome, updated) VALUES (:mailbox, :letter, :state, :client_ref, :service_draft, "
                           ":task_id, :outcome, :updated)"),
            paramsOf(letter));
    return db.lastInsertRowId();
}

bool LetterStore::save(const StoredLetter& letter)
{
    SqlParams params = paramsOf(letter);
    params.append({QStringLiteral(":id"), letter.id});
    // SQLite counts the rows matched, not those whose values differ, so saving an unchanged letter
    // still returns true.
    return m_store.FDConnection1.exec(
               QStringLiteral("UPDATE letter_drafts SET mailbox = :mailbox, letter = :letter, state = :state, "
                              "client_ref = :client_ref, service_draft = :service_draft, task_id = :task_id, "
                              "outcome = :outcome, updated = :updated WHERE id = :id"),
               params) > 0;
}

// When no row has the id, out is left as it was.
bool LetterStore::find(qint64 id, StoredLetter& out)
{
    const QList<StoredLetter> found = select(QStringLiteral("WHERE id = :id"), {{QStringLiteral(":id"), id}});
    if (found.isEmpty())
        return false;
    out = found.first();
    return true;
}

void LetterStore::remove(qint64 id)
{
    m_store.FDConnection1.exec(QStringLiteral("DELETE FROM letter_drafts WHERE id = :id"),
                               {{QStringLiteral(":id"), id}});
}

QList<StoredLetter> LetterStore::letters(const QString& mailbox)
{
    // An empty mailbox means no filter at all, not letters whose mailbox is empty.
    if (mailbox.isEmpty())
        return select(QString(), {});
    return select(QStringLiteral("WHERE mailbox = :mailbox"), {{QStringLiteral(":mailbox"), mailbox}});
}

QList<StoredLetter> LetterStore::unfinished()
{
    // Compares the stored text, so a row with a state name this program does not know is included
    // as well, and select hands it back as Unknown.
    return select(QStringLiteral("WHERE state <> :state"),
                  {{QStringLiteral(":state"), StoredLetter::stateName(StoredLetter::State::Editing)}});
}

// The where text is joined into the SQL as it stands, so callers pass fixed clauses and send
// values through params. The numbers used to read the columns follow the SELECT list, and both
// must change together. Letters updated in the same second are ordered by id: of 3 and 5, 5 comes
// first.
QList<StoredLetter> LetterStore::select(const QString& where, const SqlParams& params)
{
    SqlStatement query(m_store.FDConnection1,
                       QStringLiteral("SELECT id, letter, state, client_ref, service_draft, task_id, outcome, updated "
                                      "FROM letter_drafts ") +
                           where + QStringLiteral(" ORDER BY updated DESC, id DESC"));
    query.bindAll(params);
    QList<StoredLetter> list;
    while (query.next()) {
        StoredLetter row;
        row.id = query.integer(0);
        // Text that does not parse as a JSON object gives an empty letter rather than an error;
        // the other fields are still filled.
        row.letter = QJsonDocument::fromJson(query.text(1).toUtf8()).object();
        row.state = StoredLetter::stateOf(query.text(2));
        row.clientRef = query.text(3);
        row.serviceDraft = query.text(4);
        row.taskId = query.text(5);
        row.outcome = query.text(6);
        row.updated = query.integer(7);
        list.append(row);
    }
    return list;
}

// An address already known is refreshed by the update, and a new one is added by the insert, which
// skips rows that would clash with an existing one. With "Jan" stored, an empty name keeps "Jan"
// and "Anna" replaces it. The whole list gets the same time.
void LetterStore::noteRecipients(const QList<QPair<QString, QString>>& addressAndName, qint64 now)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    SqlTransaction transaction(db);
    for (const auto& [address, name] : addressAndName) {
        // A name once known is kept when the address is used again without one.
        const SqlParams params{
            {QStringLiteral(":address"), address}, {QStringLiteral(":name"), name}, {QStringLiteral(":used"), now}};
        db.exec(QStringLiteral("UPDATE recent_recipients SET used = :used, "
                               "name = CASE WHEN :name <> '' THEN :name ELSE name END WHERE address = :address"),
                params);
        db.exec(QStringLiteral("INSERT OR IGNORE INTO recent_recipients (address, name, used) "
                               "VALUES (:address, :name, :used)"),
                params);
    }
    transaction.commit();
}

QList<RecentRecipient> LetterStore::recentRecipients(int limit)
{
    // Recipients noted together share one time, so the address decides their order and keeps it
    // stable between calls.
    SqlStatement query(m_store.FDConnection1,
                       QStringLiteral("SELECT address, name, used FROM recent_recipients ORDER BY used DESC, address "
                                      "LIMIT :limit"));
    query.bind(QStringLiteral(":limit"), limit);
    QList<RecentRecipient> list;
    while (query.next())
        list.append(RecentRecipient{query.text(0), query.text(1), query.integer(2)});
    return list;
}

// Here an empty mailbox is matched literally, unlike in letters.
QHash<QString, QString> LetterStore::sentStatuses(const QString& mailbox)
{
    SqlStatement query(m_store.FDConnection1,
                       QStringLiteral("SELECT msg_id, status FROM sent_status WHERE mailbox = :mailbox"));
    query.bind(QStringLiteral(":mailbox"), mailbox);
    QHash<QString, QString> statuses;
    while (query.next())
        statuses.insert(query.text(0), query.text(1));
    return statuses;
}

// Messages absent from the hash keep their stored status, so a partial list can be passed.
void LetterStore::noteSentStatuses(const QString& mailbox, const QHash<QString, QString>& statuses)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    SqlTransaction transaction(db);
    for (auto it = statuses.begin(); it != statuses.end(); ++it) {
        db.exec(QStringLiteral("INSERT OR REPLACE INTO sent_status (mailbox, msg_id, status) VALUES (:mailbox, :id, "
                               ":status)"),
                {{QStringLiteral(":mailbox"), mailbox},
                 {QStringLiteral(":id"), it.key()},
                 {QStringLiteral(":status"), it.value()}});
    }
    transaction.commit();
}
