#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Tf1;

// The texts of a received letter that the local search looks in.
struct IndexedLetter
{
    QString subject;
    QString sender;
    QString body;
    QStringList files; // the attachments' names
};

// The local text index of the message cache (table msg_text, SQLite's FTS4): the texts of the
// newest cached copy of each letter, folded as the quick filter folds them. An entry's docid is
// its copy's row id in msg_cache, so an entry lives exactly as long as its copy: the cache's
// purge and a mailbox's removal take the entries with them, and the mailbox and message an
// entry belongs to are always the copy's.
class MessageIndex
{
public:
    explicit MessageIndex(Tf1& store) : m_store(store) {}

    // Indexes the newest cached copy of the message, unless it is indexed already; entries of
    // its older copies are dropped. No copy: nothing happens.
    void indexNewest(int mbox_idx, const QString& msg_id, const IndexedLetter& letter);

    struct Hit
    {
        int mbox_idx = -1;
        QString msg_id;
        QString copy; // the cached answer, as msg_cache holds it
    };
    // The letters whose texts hold every word typed (each as the start of a word, folded), of
    // the mailboxes at the positions given (every mailbox when empty), the most recently
    // cached first, at most limit. Nothing typed that can be searched: no hits.
    QList<Hit> search(const QString& typed, const QList<int>& mailboxes, int limit);

    // Drops the entries of the copies stored before dt_epoch: the cache's purge deletes those
    // copies next.
    void dropCopiesBefore(qint64 dt_epoch);
    // Drops the entries of a mailbox's copies; the caller deletes the copies in the same
    // transaction.
    void dropMailbox(int mbox_idx);

    // The words of a text as the index holds them: folded, every character that is not a
    // letter or a digit a separator.
    static QStringList words(const QString& text);
    // The full-text query for what was typed: every word as a prefix, all required; empty
    // when nothing can be searched.
    static QString matchExpression(const QString& typed);

private:
    Tf1& m_store;
};
