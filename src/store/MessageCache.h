#pragma once

#include <QString>

#include <optional>

class Tf1;

// Local copies of delivered messages (table msg_cache): the whole answer of a message's full
// fetch as JSON text, per mailbox and message id. Rows are only ever added; the newest copy
// of a message is the one that counts. Only delivered messages may be stored here: a copy
// stands in for a request, and a request is what receives a message that is not delivered.
class MessageCache
{
public:
    explicit MessageCache(Tf1& store) : m_store(store) {}

    // The newest copy's text, or nothing. Whether the text is still a message is the
    // reader's judgement: a broken newest copy hides the older ones all the same.
    std::optional<QString> newestCopy(int mbox_idx, const QString& msg_id);

    // Adds a copy stored at dt_epoch (local wall-clock seconds taken as UTC, as the purge
    // at start-up counts them).
    void store(int mbox_idx, const QString& msg_id, const QString& msg_data, qint64 dt_epoch);

    // The evidence list answers of delivered messages (table evidence_cache), kept and purged
    // under the same rule as the copies.
    std::optional<QString> newestEvidences(int mbox_idx, const QString& msg_id);
    void storeEvidences(int mbox_idx, const QString& msg_id, const QString& ev_data, qint64 dt_epoch);

    // The mailbox at mbox_idx is gone: its copies are deleted and those of the mailboxes
    // after it follow them down one place, all or nothing, so that no copy is ever shown
    // under another mailbox.
    void mailboxRemoved(int mbox_idx);

private:
    Tf1& m_store;
};
