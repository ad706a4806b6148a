#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "WriterRecords.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"
#include "store/SqlCipherDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <map>

namespace {

constexpr int Kills = 60;
constexpr qint64 BudgetMs = 240000; // the kills stop early rather than run past this
constexpr int LongestLifeMs = 700;

// Which rounds a record kind may show after a kill: the last one the writer reported as
// committed, or the one it was writing when it died.
struct Allowed
{
    QList<qint64> rounds;
    void afterRun(const QList<qint64>& reported, qint64 first)
    {
        if (reported.isEmpty())
            rounds.append(first);
        else
            rounds = {reported.last(), reported.last() + 1};
    }
};

template <typename Record, typename Make>
std::optional<qint64> roundOf(const Record& stored, const Allowed& allowed, Make make)
{
    for (qint64 n : allowed.rounds) {
        if (stored == make(n))
            return n;
    }
    return std::nullopt;
}

QString integrity(const QString& path)
{
    SqlCipherDatabase db;
    db.open(path, dbkey);
    return db.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
}

QSet<QString> column(const QString& sql)
{
    QSet<QString> values;
    SqlStatement statement(f1->FDConnection1, sql);
    while (statement.next())
        values.insert(statement.text(0));
    return values;
}

} // namespace

// A process doing the program's writes is killed at random moments, again and again. After
// every kill both files open with the stored key and pass SQLite's integrity check, each
// record (mailboxes, layout, SMTP settings) is one save's whole, and no row that was committed
// before the kill is missing.
class TestCrashSafety : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

private Q_SLOTS:
    void initTestCase() { m_profile = std::make_unique<TestProfile>(); }
    void cleanupTestCase() { m_profile.reset(); }

    void killedWriter()
    {
        ScriptedDialogs dialogs;
        openstore();
        mboxes = writerMailboxes(0);
        savemboxes();
        const TWinState layout0 = writerLayout(0);
        savewinstate(layout0.wnd_width, layout0.wnd_height, layout0.wnd_state, layout0.spl1_pos, layout0.spl2_pos);
        smtpcfg = writerSmtp(0);
        savesmtpcfg();
        TestProfile::resetGlobals();

        const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/reliability_writer");
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);
        Allowed mailboxes{{0}}, layouts{{0}}, smtp{{0}};
        QSet<QString> cached, logged;
        qint64 next = 1;
        int kills = 0;
        QElapsedTimer budget;
        budget.start();
        for (; kills < Kills && budget.elapsed() < BudgetMs; ++kills) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(writer, {settings().profile, QString::number(next)});
            QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
            // Killed while it writes: some time after its first save, never before it.
            QVERIFY2(process.waitForReadyRead(30000), "the writer reported no save");
            QTest::qWait(int(random.bounded(LongestLifeMs)));
            process.kill();
            QVERIFY(process.waitForFinished());
            QVERIFY2(process.exitStatus() == QProcess::CrashExit, "the writer ended by itself");

            std::map<QByteArray, QList<qint64>> reported;
            for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2)
                    reported[parts.at(0)].append(parts.at(1).toLongLong());
            }
            for (qint64 n : reported["cache"])
                cached.insert(writerMessageId(n));
            for (qint64 n : reported["log"])
                logged.insert(writerMessageId(n));
            mailboxes.afterRun(reported["mbox"], next);
            layouts.afterRun(reported["layout"], next);
            smtp.afterRun(reported["smtp"], next);
            const QList<qint64>& rounds = reported["mbox"];
            next = (rounds.isEmpty() ? next : rounds.last()) + 2;

            // Both files open with the stored key and are whole.
            initconfig();
            QCOMPARE(integrity(configpath), QStringLiteral("ok"));
            QCOMPARE(integrity(dbpath), QStringLiteral("ok"));
            loadconfig();
            loadwinstate();
            const auto m = roundOf(mboxes, mailboxes, writerMailboxes);
            QVERIFY2(m, qPrintable(QStringLiteral("kill %1: %2 mailboxes, the first named %3")
                                       .arg(kills)
                                       .arg(mboxes.size())
                                       .arg(mboxes.value(0).name)));
            mailboxes.rounds = {*m};
            const auto l = roundOf(winstate, layouts, writerLayout);
            QVERIFY2(l, qPrintable(QStringLiteral("kill %1: layout %2").arg(kills).arg(winstate.wnd_width)));
            layouts.rounds = {*l};
            const auto s = roundOf(smtpcfg, smtp, writerSmtp);
            QVERIFY2(s, qPrintable(QStringLiteral("kill %1: SMTP settings of host %2, user %3, subject %4")
                                       .arg(kills)
                                       .arg(smtpcfg.host, smtpcfg.username, smtpcfg.subject)));
            smtp.rounds = {*s};

            f1 = std::make_unique<Tf1>();
            f1->connectmaindb();
            const QSet<QString> inCache = column(QStringLiteral("SELECT msg_id FROM msg_cache"));
            const QSet<QString> inLog = column(QStringLiteral("SELECT msg_id FROM forward_log WHERE send_res = 'ok'"));
            QVERIFY2(inCache.contains(cached),
                     qPrintable(QStringList((cached - inCache).values()).join(QLatin1Char(' '))));
            QVERIFY2(inLog.contains(logged), qPrintable(QStringList((logged - inLog).values()).join(QLatin1Char(' '))));
            TestProfile::resetGlobals();
        }
        qInfo("%d kills, %lld rounds committed before them", kills, static_cast<long long>(cached.size()));
        QVERIFY(kills >= Kills / 2);
        QVERIFY(dialogs.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
