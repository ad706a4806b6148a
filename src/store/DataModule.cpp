#include "store/DataModule.h"

#include "store/KeyCustody.h"

#include <QDateTime>
#include <QStringList>

std::unique_ptr<Tf1> f1;

QStringList mainSchemaStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS sgrid_tmp (row_idx INTEGER, msg_id_tmp TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS forward_log (id INTEGER PRIMARY KEY AUTOINCREMENT, log_dt TEXT, "
                       "msg_id TEXT, from_e TEXT, to_e TEXT, send_res TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS msg_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, dt_epoch INTEGER, "
                       "mbox_idx INTEGER, msg_id TEXT, msg_data TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                       "email TEXT);"),
    };
}

void Tf1::connectmaindb()
{
    FDQuery1.release();
    FDConnection1.open(dbpath, getdbkey());
    for (const QString& statement : mainSchemaStatements())
        FDConnection1.execScript(statement);
}

void openConfigDatabase(SqlCipherDatabase& db)
{
    db.open(configpath, getdbkey());
}

void Tf1::purgeMessageCache(qint64 nowLocalEpoch)
{
    FDQuery1.setSql(QStringLiteral("DELETE FROM msg_cache where dt_epoch < :datagran"));
    FDQuery1.setParam(QStringLiteral(":datagran"), nowLocalEpoch - 7776000);
    FDQuery1.execSql();
}

qint64 localWallClockEpoch()
{
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}
