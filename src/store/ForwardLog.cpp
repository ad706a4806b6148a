/*
 * Appends forwarding attempts to forward_log and answers questions about them. Writing goes
 * straight through the connection, while history and forwardedAmong both read through the store's
 * shared FDQuery1, so they set its SQL anew and close it once the rows are copied out.
 */
#include "store/ForwardLog.h"

#include "store/DataModule.h"

// The text carries no zone: 12:00:00 UTC on a machine two hours ahead is stored as 14:00:00.
QString ForwardLog::logTime(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void ForwardLog::instersmtplog(const QString& msg_id, const QString& from_e, const QString& to_e,
                               const QString& send_res, const QDateTime& when)
{
    m_store.FDConnection1.exec(QStringLiteral("INSERT INTO forward_log (log_dt, msg_id, from_e, to_e,send_res) VALUES "
                                              "(:log_dt, :msg_id, :from_e, :to_e, :send_res)"),
                               {{QStringLiteral(":log_dt"), logTime(when)},
                                {QStringLiteral(":msg_id"), msg_id},
                                {QStringLiteral(":from_e"), from_e},
                                {QStringLiteral(":to_e"), to_e},
                                {QStringLiteral(":send_res"), send_res}});
}

QList<Tfwd_rec> ForwardLog::history(const QString& msg_id)
{
    SqlQuery& query = m_store.FDQuery1;
    // Ordering by id gives the order of insertion; log_dt can tie within a second or step back
    // when the local clock changes.
    query.setSql(QStringLiteral("SELECT * FROM forward_log WHERE msg_id = :msgid order by id asc"));
    query.setParam(QStringLiteral(":msgid"), msg_id);
    QList<Tfwd_rec> records;
    for (query.open(); !query.eof(); query.nextRow()) {
        Tfwd_rec rec;
        // Numbered from the rows collected so far, so table ids 7 and 12 come out as 1 and 2.
        rec.id = qint32(records.size() + 1);
        rec.log_dt = query.value(QStringLiteral("log_dt")).toString();
        rec.from_e = query.value(QStringLiteral("from_e")).toString();
        rec.to_e = query.value(QStringLiteral("to_e")).toString();
        rec.send_res = query.value(QStringLiteral("send_res")).toString();
        records.append(rec);
    }
    query.close();
    return records;
}

bool ForwardLog::hasHistory(const QString& msg_id)
{
    // A failed attempt counts here too, unlike in forwardedAmong.
    return m_store.FDConnection1
        .scalar(QStringLiteral("SELECT 1 FROM forward_log WHERE msg_id = :msgid LIMIT 1"),
                {{QStringLiteral(":msgid"), msg_id}})
        .isValid();
}

QSet<QString> ForwardLog::forwardedAmong(const QStringList& msg_ids)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    {
        // The inner block ends the insert statement and the transaction before the shared query
        // reads the table.
        SqlTransaction transaction(db);
        db.execScript(QStringLiteral("DELETE FROM sgrid_tmp"));
        SqlStatement insert(
            db, QStringLiteral("INSERT INTO sgrid_tmp (row_idx, msg_id_tmp) VALUES (:row_idx, :msg_id_tmp)"));
        for (int i = 0; i < msg_ids.size(); ++i) {
            // One prepared statement serves the whole list, and SQLite refuses new bindings until
            // a statement that has run is reset.
            insert.reset();
            insert.bind(QStringLiteral(":row_idx"), i + 1);
            insert.bind(QStringLiteral(":msg_id_tmp"), msg_ids.at(i));
            insert.exec();
        }
        transaction.commit();
    }

    // LIKE makes "ok" match in any letter case.
    SqlQuery& query = m_store.FDQuery1;
    // One "ok" row is enough, even if other attempts for that id failed. An empty list leaves the
    // scratch table empty and the result too.
    query.setSql(QStringLiteral("SELECT  tmp.row_idx,  tmp.msg_id_tmp,  CASE    WHEN tmp.msg_id_tmp IN (SELECT msg_id "
                                "FROM forward_log where send_res like \"ok\") THEN 1    ELSE 0  END AS is_in_log FROM "
                                "sgrid_tmp tmp"));
    QSet<QString> forwarded;
    for (query.open(); !query.eof(); query.nextRow()) {
        if (query.value(QStringLiteral("is_in_log")).toInt() == 1)
            forwarded.insert(query.value(QStringLiteral("msg_id_tmp")).toString());
    }
    query.close();
    return forwarded;
}
