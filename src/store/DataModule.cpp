#include "store/DataModule.h"

#include "store/KeyCustody.h"
#include "store/MessageIndex.h"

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

QList<QStringList> mainSchemaUpgrades()
{
    return {
        // 1: the tables as the first release made them.
        mainSchemaStatements(),
        // 2: the message cache is looked up by mailbox and message id on every click.
        {QStringLiteral("CREATE INDEX IF NOT EXISTS msg_cache_mbox_msg ON msg_cache (mbox_idx, msg_id);")},
        // 3: the evidences of delivered messages, kept under the message cache's rule.
        {QStringLiteral("CREATE TABLE IF NOT EXISTS evidence_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "dt_epoch INTEGER, mbox_idx INTEGER, msg_id TEXT, ev_data TEXT);"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS evidence_cache_mbox_msg ON evidence_cache (mbox_idx, msg_id);")},
        // 4: letters written here until the service has them, the recipients written to, and the
        // last status seen of each letter sent.
        {QStringLiteral("CREATE TABLE IF NOT EXISTS letter_drafts (id INTEGER PRIMARY KEY AUTOINCREMENT, mailbox TEXT, "
                        "letter TEXT, state TEXT, client_ref TEXT, service_draft TEXT, task_id TEXT, outcome TEXT, "
                        "updated INTEGER);"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS recent_recipients (address TEXT PRIMARY KEY, name TEXT, "
                        "used INTEGER);"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS sent_status (mailbox TEXT, msg_id TEXT, status TEXT, "
                        "PRIMARY KEY (mailbox, msg_id));")},
        // 5: the local text index of the cached letters (MessageIndex); filled as letters are
        // received or shown.
        {QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS msg_text USING fts4(subject, sender, body, files);")},
    };
}

int mainSchemaVersion()
{
    return int(mainSchemaUpgrades().size());
}

void Tf1::connectmaindb()
{
    FDQuery1.release();
    FDConnection1.open(dbpath, getdbkey());
    // Every page read is decrypted and checked; keeping more of them decrypted keeps the
    // cache lookups of a large message cache close to those of a small one.
    FDConnection1.execScript(QStringLiteral("PRAGMA cache_size = -16384;"));
    // Files from before the schema was numbered report 0 and run every step; each step is
    // idempotent, so that is harmless. A file from a newer program is left as it is.
    const int current = FDConnection1.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    const QList<QStringList> upgrades = mainSchemaUpgrades();
    for (int version = current + 1; version <= upgrades.size(); ++version) {
        SqlTransaction transaction(FDConnection1);
        for (const QString& statement : upgrades.at(version - 1))
            FDConnection1.execScript(statement);
        FDConnection1.execScript(QStringLiteral("PRAGMA user_version = %1;").arg(version));
        transaction.commit();
    }
}

void openstore()
{
    for (int attempt = 1;; ++attempt) {
        try {
            initconfig();
            if (!f1)
                f1 = std::make_unique<Tf1>();
            f1->close();
            f1->connectmaindb();
            return;
        } catch (const AppError& e) {
            if (f1)
                f1->close();
            if (attempt == 1 && offersConfigReset(e) && askresetconfig())
                continue;
            throw;
        }
    }
}

void Tf1::close()
{
    FDQuery1.release();
    FDConnection1.close();
}

void Tf1::purgeMessageCache(qint64 nowLocalEpoch)
{
    // The text index's entries of the copies that go first: they point at the copies' rows.
    MessageIndex(*this).dropCopiesBefore(nowLocalEpoch - 7776000);
    FDQuery1.setSql(QStringLiteral("DELETE FROM msg_cache where dt_epoch < :datagran"));
    FDQuery1.setParam(QStringLiteral(":datagran"), nowLocalEpoch - 7776000);
    FDQuery1.execSql();
    FDConnection1.exec(QStringLiteral("DELETE FROM evidence_cache where dt_epoch < :datagran"),
                       {{QStringLiteral(":datagran"), nowLocalEpoch - 7776000}});
}

qint64 localWallClockEpoch()
{
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}
