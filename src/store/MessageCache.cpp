/*
 * Reads and writes cached answers through the store's database objects. A read picks the row with
 * the highest id for a mailbox position and message id, and a write inserts, so storing again puts
 * a newer row in front of the old ones. Rows are tied to a mailbox by its position alone, which is
 * why removing a mailbox has to renumber both cache tables and clear the text index entries that
 * depend on msg_cache rows.
 */
#include "store/MessageCache.h"

#include "store/DataModule.h"
#include "store/MessageIndex.h"

std::optional<QString> MessageCache::newestCopy(int mbox_idx, const QString& msg_id)
{
    // Compared exactly: under LIKE an id holding "_" or "%" would match another message's copy.
    SqlQuery& query = m_store.FDQuery1;
    query.setSql(QStringLiteral("SELECT * FROM msg_cache WHERE mbox_idx = :mbox_idx AND msg_id = :msg_id "
                                "order by id desc"));
    query.setParam(QStringLiteral(":mbox_idx"), mbox_idx);
    query.setParam(QStringLiteral(":msg_id"), msg_id);
    query.open();
    std::optional<QString> copy;
    // The first row is the newest, as ids are sorted downwards. The text is taken out before
    // close() because FDQuery1 belongs to the store and is reused.
    if (!query.eof())
        copy = query.value(QStringLiteral("msg_data")).toString();
    query.close();
    return copy;
}

void MessageCache::store(int mbox_idx, const QString& msg_id, const QString& msg_data, qint64 dt_epoch)
{
    m_store.FDConnection1.exec(QStringLiteral("INSERT INTO msg_cache (dt_epoch, mbox_idx, msg_id, msg_data) VALUES "
                                              "(:dt_epoch, :mbox_idx, :msg_id, :msg_data)"),
                               {{QStringLiteral(":dt_epoch"), dt_epoch},
                                {QStringLiteral(":mbox_idx"), mbox_idx},
                                {QStringLiteral(":msg_id"), msg_id},
                                {QStringLiteral(":msg_data"), msg_data}});
}

std::optional<QString> MessageCache::newestEvidences(int mbox_idx, const QString& msg_id)
{
    const QVariant text = m_store.FDConnection1.scalar(
        QStringLiteral("SELECT ev_data FROM evidence_cache WHERE mbox_idx = :mbox_idx AND msg_id = :msg_id "
                       "ORDER BY id DESC LIMIT 1"),
        {{QStringLiteral(":mbox_idx"), mbox_idx}, {QStringLiteral(":msg_id"), msg_id}});
    // No row and a row with a NULL text both count as nothing stored.
    if (!text.isValid() || text.isNull())
        return std::nullopt;
    return text.toString();
}

void MessageCache::storeEvidences(int mbox_idx, const QString& msg_id, const QString& ev_data, qint64 dt_epoch)
{
    m_store.FDConnection1.exec(QStringLiteral("INSERT INTO evidence_cache (dt_epoch, mbox_idx, msg_id, ev_data) "
                                              "VALUES (:dt_epoch, :mbox_idx, :msg_id, :ev_data)"),
                               {{QStringLiteral(":dt_epoch"), dt_epoch},
                                {QStringLiteral(":mbox_idx"), mbox_idx},
                                {QStringLiteral(":msg_id"), msg_id},
                                {QStringLiteral(":ev_data"), ev_data}});
}

void MessageCache::mailboxRemoved(int mbox_idx)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    SqlTransaction transaction(db);
    // Must run first: it finds the index entries through the msg_cache rows of this mailbox, which
    // the next statement deletes.
    MessageIndex(m_store).dropMailbox(mbox_idx);
    db.exec(QStringLiteral("DELETE FROM msg_cache WHERE mbox_idx = :mbox_idx"),
            {{QStringLiteral(":mbox_idx"), mbox_idx}});
    // Only after the delete, or the next mailbox's rows would mix with those of the removed one.
    // With mailbox 2 removed, rows of 3 become 2 and rows of 4 become 3, while 0 and 1 stay.
    db.exec(QStringLiteral("UPDATE msg_cache SET mbox_idx = mbox_idx - 1 WHERE mbox_idx > :mbox_idx"),
            {{QStringLiteral(":mbox_idx"), mbox_idx}});
    db.exec(QStringLiteral("DELETE FROM evidence_cache WHERE mbox_idx = :mbox_idx"),
            {{QStringLiteral(":mbox_idx"), mbox_idx}});
    db.exec(QStringLiteral("UPDATE evidence_cache SET mbox_idx = mbox_idx - 1 WHERE mbox_idx > :mbox_idx"),
            {{QStringLiteral(":mbox_idx"), mbox_idx}});
    transaction.commit();
}
