#include "service/ServiceAccess.h"
#include "service/WarsawTime.h"
#include "store/AppError.h"

#include <QTest>
#include <ctime>

// Service timestamps shown in Polish time, whatever zone the computer itself is set to.
class TestWarsawTime : public QObject
{
    Q_OBJECT

private:
    // The zones the machine is put in for every case; the result must not move.
    const QList<QByteArray> m_machineZones{"UTC",
                                           "Europe/Warsaw",
                                           "America/New_York",
                                           "Asia/Tokyo",
                                           "Australia/Lord_Howe",
                                           "Pacific/Kiritimati",
                                           "America/St_Johns"};
    QByteArray m_savedTz;
    bool m_hadTz = false;

    static void setMachineZone(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
    }

    void cleanupTestCase()
    {
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }

    void converts_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // Summer and winter time, the date rolling over, offsets taken back to UTC.
        QTest::newRow("summer") << "2024-07-01T10:00:00.000Z"
                                << "2024-07-01T12:00:00.000+02:00";
        QTest::newRow("winter, next day") << "2024-01-15T23:30:00Z"
                                          << "2024-01-16T00:30:00.000+01:00";
        QTest::newRow("explicit offset") << "2024-01-15T23:30:00+05:00"
                                         << "2024-01-15T19:30:00.000+01:00";
        QTest::newRow("negative offset") << "2024-01-15T20:30:00-03:30"
                                         << "2024-01-16T01:00:00.000+01:00";
        QTest::newRow("offset without colon") << "2024-07-01T10:00:00+0200"
                                              << "2024-07-01T10:00:00.000+02:00";
        QTest::newRow("offset hours only") << "2024-07-01T10:00:00-05"
                                           << "2024-07-01T17:00:00.000+02:00";
        QTest::newRow("short fraction") << "2024-03-10T08:05:09.5Z"
                                        << "2024-03-10T09:05:09.500+01:00";
        QTest::newRow("long fraction cut, not rounded") << "2024-03-10T08:05:09.9999999Z"
                                                        << "2024-03-10T09:05:09.999+01:00";
        QTest::newRow("comma fraction") << "2024-03-10T08:05:09,25Z"
                                        << "2024-03-10T09:05:09.250+01:00";
        QTest::newRow("no designator is UTC") << "2024-07-01T10:00:00"
                                              << "2024-07-01T12:00:00.000+02:00";
        QTest::newRow("no seconds") << "2024-07-01T10:00Z"
                                    << "2024-07-01T12:00:00.000+02:00";
        QTest::newRow("basic form") << "20240701T100000Z"
                                    << "2024-07-01T12:00:00.000+02:00";
        QTest::newRow("space separator, lower z") << "2024-07-01 10:00:00z"
                                                  << "2024-07-01T12:00:00.000+02:00";
        QTest::newRow("end of day 24:00") << "2024-12-31T24:00:00Z"
                                          << "2025-01-01T01:00:00.000+01:00";
        QTest::newRow("leap day") << "2024-02-29T23:59:59.999Z"
                                  << "2024-03-01T00:59:59.999+01:00";
        QTest::newRow("new year in Warsaw first") << "2023-12-31T23:00:00Z"
                                                  << "2024-01-01T00:00:00.000+01:00";

        // Spring: 02:00 Warsaw (01:00 UTC) jumps to 03:00; autumn: 03:00 (01:00 UTC) back to
        // 02:00. The offset is the one in force at the instant.
        QTest::newRow("spring, last second of winter time") << "2024-03-31T00:59:59Z"
                                                            << "2024-03-31T01:59:59.000+01:00";
        QTest::newRow("spring, first second of summer time") << "2024-03-31T01:00:00Z"
                                                             << "2024-03-31T03:00:00.000+02:00";
        QTest::newRow("spring, inside the skipped hour's UTC range") << "2024-03-31T01:30:00Z"
                                                                     << "2024-03-31T03:30:00.000+02:00";
        QTest::newRow("spring, given as a Warsaw winter offset") << "2024-03-31T01:59:59+01:00"
                                                                 << "2024-03-31T01:59:59.000+01:00";
        QTest::newRow("autumn, last second of summer time") << "2024-10-27T00:59:59Z"
                                                            << "2024-10-27T02:59:59.000+02:00";
        QTest::newRow("autumn, first second of winter time") << "2024-10-27T01:00:00Z"
                                                             << "2024-10-27T02:00:00.000+01:00";
        QTest::newRow("autumn, the repeated hour") << "2024-10-27T01:30:00Z"
                                                   << "2024-10-27T02:30:00.000+01:00";
        QTest::newRow("autumn, same wall clock an hour earlier") << "2024-10-27T00:30:00Z"
                                                                 << "2024-10-27T02:30:00.000+02:00";

        // Blank input is no error.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces") << "   "
                                << "";
        QTest::newRow("control characters") << "\t\r\n"
                                            << "";
    }

    void converts()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        for (const QByteArray& zone : m_machineZones) {
            setMachineZone(zone);
            const QString result = utctowawa(input);
            QVERIFY2(result == expected,
                     qPrintable(QStringLiteral("machine zone %1: %2").arg(QString::fromLatin1(zone), result)));
            QVERIFY(result.isEmpty() || result.size() == 29);
        }
    }

    void viewCuts_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::newRow("grid date") << "2024-07-01T10:00:00.000Z"
                                   << "2024-07-01"
                                   << "2024-07-01 12:00:00";
        QTest::newRow("receipt date") << "2024-03-10T08:05:09.5Z"
                                      << "2024-03-10"
                                      << "2024-03-10 09:05:09";
        QTest::newRow("next day") << "2024-01-15T23:30:00Z"
                                  << "2024-01-16"
                                  << "2024-01-16 00:30:00";
    }

    // The views cut fixed positions out of the result.
    void viewCuts()
    {
        QFETCH(QString, input);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        const QString result = ServiceAccess::utctowawa(input);
        QCOMPARE(result.left(10), date);
        QCOMPARE(result.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')), dateTime);
    }

    void refusesInvalid_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("words") << "wczoraj";
        QTest::newRow("date only") << "2024-07-01";
        QTest::newRow("month 13") << "2024-13-01T10:00:00Z";
        QTest::newRow("30 February") << "2024-02-30T10:00:00Z";
        QTest::newRow("29 February, common year") << "2023-02-29T10:00:00Z";
        QTest::newRow("hour 25") << "2024-07-01T25:00:00Z";
        QTest::newRow("24:00:01") << "2024-07-01T24:00:01Z";
        QTest::newRow("minute 60") << "2024-07-01T10:60:00Z";
        QTest::newRow("offset minutes 60") << "2024-07-01T10:00:00+01:60";
        QTest::newRow("two-digit year") << "24-07-01T10:00:00Z";
        QTest::newRow("trailing text") << "2024-07-01T10:00:00Z tomorrow";
        QTest::newRow("surrounding spaces") << " 2024-07-01T10:00:00Z ";
        QTest::newRow("mixed basic and extended") << "2024-07-01T100000Z";
        QTest::newRow("non-ASCII digits") << QStringLiteral("٢٠٢٤-07-01T10:00:00Z");
        QTest::newRow("year beyond 9999 after conversion") << "9999-12-31T23:30:00Z";
    }

    void refusesInvalid()
    {
        QFETCH(QString, input);
        QVERIFY_THROWS_EXCEPTION(AppError, utctowawa(input));
    }
};

QTEST_GUILESS_MAIN(TestWarsawTime)
#include "tst_warsawtime.moc"
