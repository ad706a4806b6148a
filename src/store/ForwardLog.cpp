#include "store/ForwardLog.h"

#include "store/DataModule.h"

QSet<QString> ForwardLog::forwardedAmong(const QStringList& msg_ids)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    {
        SqlTransaction transaction(db);
        db.execScript(QStringLiteral("DELETE FROM sgrid_tmp"));
        SqlStatement insert(
            db, QStringLiteral("INSERT INTO sgrid_tmp (row_idx, msg_id_tmp) VALUES (:row_idx, :msg_id_tmp)"));
        for (int i = 0; i < msg_ids.size(); ++i) {
            insert.reset();
            insert.bind(QStringLiteral(":row_idx"), i + 1);
            insert.bind(QStringLiteral(":msg_id_tmp"), msg_ids.at(i));
            insert.exec();
        }
        transaction.commit();
    }

    // LIKE makes "ok" match in any letter case.
    SqlQuery& query = m_store.FDQuery1;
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
