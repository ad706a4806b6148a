/*
 * Fills and queries the full-text table msg_text, whose rows point at msg_cache rows by docid.
 * Letters and typed queries go through the same word splitting, so both sides agree on what a word
 * is. A search joins each match back to its cached copy to get the mailbox, message id and text.
 * The drop methods also find their entries through msg_cache, so they have to run while the copies
 * are still there.
 */
#include "store/MessageIndex.h"

#include "store/DataModule.h"
#include "store/TextFold.h"

// Turns each separator into a space and then splits, skipping empty parts, so runs of punctuation
// yield no empty words: "nr 12/2024" gives "nr", "12" and "2024".
QStringList MessageIndex::words(const QString& text)
{
    QString plain = foldForFilter(text);
    for (QChar& c : plain) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char(' ');
    }
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// For example "umowa 12/24" becomes "umowa* 12* 24*"; FTS4 joins terms separated by spaces with an
// implicit AND.
QString MessageIndex::matchExpression(const QString& typed)
{
    // Words hold only letters and digits, so nothing typed is read as query syntax; lower case
    // keeps "or" and "near" plain words.
    QStringList terms;
    for (const QString& word : words(typed))
        terms << word + QLatin1Char('*');
    return terms.join(QLatin1Char(' '));
}

void MessageIndex::indexNewest(int mbox_idx, const QString& msg_id, const IndexedLetter& letter)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    const SqlParams message{{QStringLiteral(":mbox_idx"), mbox_idx}, {QStringLiteral(":msg_id"), msg_id}};
    const QVariant newest = db.scalar(QStringLiteral("SELECT max(id) FROM msg_cache WHERE mbox_idx = :mbox_idx AND "
                                                     "msg_id = :msg_id"),
                                      message);
    // max() over no rows still returns one row, holding NULL, so a message without a copy shows up
    // here as a null value.
    if (!newest.isValid() || newest.isNull())
        return;
    const SqlParams copy{{QStringLiteral(":docid"), newest}};
    // The newest copy already has its entry, so the letter passed in is not used.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM msg_text WHERE docid = :docid"), copy).toInt() > 0)
        return;
    SqlTransaction transaction(db);
    // Clears the entries of older copies, which keeps a message down to one entry and so to one
    // hit in a search. It shares a transaction with the insert, so the message does not lose its
    // old entry without gaining the new one.
    db.exec(QStringLiteral("DELETE FROM msg_text WHERE docid IN (SELECT id FROM msg_cache WHERE mbox_idx = :mbox_idx "
                           "AND msg_id = :msg_id)"),
            message);
    // The file names are joined with spaces before splitting, so the end of one name cannot run
    // into the start of the next: "a.pdf" and "b.pdf" are stored as "a pdf b pdf".
    db.exec(QStringLiteral("INSERT INTO msg_text (docid, subject, sender, body, files) VALUES (:docid, :subject, "
                           ":sender, :body, :files)"),
            {{QStringLiteral(":docid"), newest},
             {QStringLiteral(":subject"), words(letter.subject).join(QLatin1Char(' '))},
             {QStringLiteral(":sender"), words(letter.sender).join(QLatin1Char(' '))},
             {QStringLiteral(":body"), words(letter.body).join(QLatin1Char(' '))},
             {QStringLiteral(":files"), words(letter.files.join(QLatin1Char(' '))).join(QLatin1Char(' '))}});
    transaction.commit();
}

QList<MessageIndex::Hit> MessageIndex::search(const QString& typed, const QList<int>& mailboxes, int limit)
{
    QList<Hit> hits;
    const QString expression = matchExpression(typed);
    // An empty expression has nothing to match, and SQLite reads a negative LIMIT as no limit at
    // all, so both end here without a query.
    if (expression.isEmpty() || limit <= 0)
        return hits;
    SqlParams params{{QStringLiteral(":match"), expression}, {QStringLiteral(":limit"), limit}};
    QString within;
    if (!mailboxes.isEmpty()) {
        QStringList names;
        for (int i = 0; i < mailboxes.size(); ++i) {
            // One placeholder for each mailbox: positions 4 and 7 give "IN (:m0,:m1)" with 4 and 7
            // bound, so only generated names enter the SQL text.
            names << QStringLiteral(":m%1").arg(i);
            params.append({names.constLast(), mailboxes.at(i)});
        }
        within = QStringLiteral(" AND c.mbox_idx IN (%1)").arg(names.join(QLatin1Char(',')));
    }
    // The index hands its matches out newest docid first, so the limit ends the walk early.
    SqlStatement query(m_store.FDConnection1,
                       QStringLiteral("SELECT c.mbox_idx, c.msg_id, c.msg_data FROM msg_text JOIN msg_cache c ON "
                                      "c.id = msg_text.docid WHERE msg_text MATCH :match") +
                           within + QStringLiteral(" ORDER BY msg_text.docid DESC LIMIT :limit"));
    query.bindAll(params);
    while (query.next())
        hits.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString()});
    return hits;
}

// Copies stored exactly at dt_epoch keep their entries. Once the copies are deleted the subquery
// finds nothing, so this has to come before the purge.
void MessageIndex::dropCopiesBefore(qint64 dt_epoch)
{
    // Only the entries of the copies that go: the start-up does not read the whole index.
    m_store.FDConnection1.exec(QStringLiteral("DELETE FROM msg_text WHERE docid IN (SELECT id FROM msg_cache WHERE "
                                              "dt_epoch < :dt_epoch)"),
                               {{QStringLiteral(":dt_epoch"), dt_epoch}});
}

// Needs the copies still present under their old position, so it must precede both the delete and
// the renumbering in MessageCache::mailboxRemoved.
void MessageIndex::dropMailbox(int mbox_idx)
{
    m_store.FDConnection1.exec(QStringLiteral("DELETE FROM msg_text WHERE docid IN (SELECT id FROM msg_cache WHERE "
                                              "mbox_idx = :mbox_idx)"),
                               {{QStringLiteral(":mbox_idx"), mbox_idx}});
}
