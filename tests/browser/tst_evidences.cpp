/*
 * Checks by tables how evidence codes become Polish descriptions and how the service's JSON
 * answers become evidence lists, warnings and capacity texts. Each _data slot fills the rows that
 * Qt Test hands one by one to the slot of the same name. The JSON rows go through parseJson()
 * first and then to the reader under test, so they are valid JSON whose content may still be
 * unusable. The tests share no state and can run in any order.
 */
#include "browser/Evidences.h"
#include "browser/MailboxCapacity.h"

#include <QTest>

// Evidence codes and the evidence list answer, without a peer.
class TestEvidences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descriptions_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        // The codes are plain ASCII, the descriptions are UTF-8; that is why the loop converts the
        // two differently.
        const QList<std::pair<const char*, const char*>> known = {
            {"A.1", "Dowód wysłania"},
            {"A.2", "Dowód przyjęcia do wysłania"},
            {"B.1", "Dowód doręczenia do skrzynki"},
            {"B.2", "Dowód doręczenia"},
            {"B.3", "Dowód niedoręczenia"},
            {"D.1", "Zawiadomienie o przesyłce"},
            {"D.2", "Powtórne zawiadomienie o przesyłce"},
            {"D.3", "Dowód uznania za doręczoną"},
            {"E.1", "Dowód otrzymania"},
            {"E.2", "Dowód odbioru"},
        };
        for (const auto& [code, text] : known) {
            QTest::newRow(code) << QString::fromLatin1(code) << QString::fromUtf8(text);
            // Some answers write the code without the dot.
            const QString plain = QString::fromLatin1(code).remove(QLatin1Char('.'));
            // Each pair gives two rows with one expected text: "A.1" and "A1" both have to come
            // out as "Dowód wysłania".
            QTest::newRow(qPrintable(plain)) << plain << QString::fromUtf8(text);
        }
        // Surrounding spaces and letter case do not count: " e1 " is looked up as E.1.
        QTest::newRow("lower case, spaces") << QStringLiteral(" e1 ") << QStringLiteral("Dowód otrzymania");
        // A code without a description is shown itself, with the dot put in where it was left out
        // ("H2" becomes "H.2"). Text that has not the form of a code comes back unchanged.
        QTest::newRow("unknown hybrid") << QStringLiteral("BP.4") << QStringLiteral("BP.4");
        QTest::newRow("unknown without dot") << QStringLiteral("H2") << QStringLiteral("H.2");
        QTest::newRow("unknown number") << QStringLiteral("E.9") << QStringLiteral("E.9");
        QTest::newRow("not a code") << QStringLiteral("Dowód?") << QStringLiteral("Dowód?");
        QTest::newRow("empty") << QString() << QStringLiteral("(brak kodu)");
    }
    void descriptions()
    {
        QFETCH(QString, code);
        QFETCH(QString, description);
        QCOMPARE(evidenceDescription(code), description);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<Evidence>>("expected");
        QTest::addColumn<QString>("warning");
        // Times in UTC are shown in Polish local time: 10:00 in July becomes 12:00, 23:30 on 15
        // January becomes 00:30 on the 16th. Fractions of a second are dropped, and the type stays
        // as the service wrote it ("E1") while the description is looked up.
        QTest::newRow("two, summer and winter time")
            << QByteArray(R"({"evidences": [
                   {"evidenceId": "E-1", "type": "A.1", "eventDate": "2024-07-01T10:00:00Z", "downloaded": false},
                   {"evidenceId": "E-2", "type": "E1", "eventDate": "2024-01-15T23:30:00.123+00:00",
                    "downloaded": true}]})")
            << QList<Evidence>{{QStringLiteral("E-1"), QStringLiteral("A.1"), QStringLiteral("Dowód wysłania"),
                                QStringLiteral("2024-07-01 12:00:00"), false},
                               {QStringLiteral("E-2"), QStringLiteral("E1"), QStringLiteral("Dowód otrzymania"),
                                QStringLiteral("2024-01-16 00:30:00"), true}}
            << QString();
        // The entry is kept although three of its members are unusable: a number as id and a word
        // as date give empty texts, and "tak" is no boolean, so downloaded stays false. The
        // warning is trimmed.
        QTest::newRow("mistyped members leave their own field empty")
            << QByteArray(R"({"evidences": [{"evidenceId": 5, "type": "D3", "eventDate": "wczoraj",
                   "downloaded": "tak"}], "warning": " Skrzynka prawie pełna "})")
            << QList<Evidence>{{QString(), QStringLiteral("D3"), QStringLiteral("Dowód uznania za doręczoną"),
                                QString(), false}}
            << QStringLiteral("Skrzynka prawie pełna");
        // An object in place of the list, or an array around the whole answer, gives an empty list
        // and no error.
        QTest::newRow("no list") << QByteArray(R"({"evidences": {}})") << QList<Evidence>{} << QString();
        QTest::newRow("an array") << QByteArray(R"([{"evidences": []}])") << QList<Evidence>{} << QString();
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<Evidence>, expected);
        QFETCH(QString, warning);
        JsonValue value;
        QVERIFY(parseJson(answer, value));
        QCOMPARE(readEvidences(value), expected);
        QCOMPARE(answerWarning(value), warning);
    }

    // The settings answer's capacity: texts or numbers of megabytes.
    void capacity_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text"); // empty: no capacity
        // The used part is rounded to one decimal place and written with a comma, 12.54 as 12,5;
        // the share is a whole per cent, 12.54 of 1024 being about 1.2 and so 1%.
        QTest::newRow("texts") << QByteArray(R"({"settings": {"totalCapacity": "1024", "usedCapacity": "12.54"}})")
                               << QStringLiteral("Zajęte 12,5 MB z 1024 MB (1%)");
        QTest::newRow("numbers") << QByteArray(R"({"settings": {"totalCapacity": 200, "usedCapacity": 190}})")
                                 << QStringLiteral("Zajęte 190 MB z 200 MB (95%)");
        // A comma is accepted in the service's texts too: 2,5 of 10 is 25%.
        QTest::newRow("decimal comma") << QByteArray(R"({"settings": {"totalCapacity": "10", "usedCapacity": "2,5"}})")
                                       << QStringLiteral("Zajęte 2,5 MB z 10 MB (25%)");
        // A total of zero allows no percentage, so there is no capacity at all rather than one of
        // 0%.
        QTest::newRow("zero total") << QByteArray(R"({"settings": {"totalCapacity": "0", "usedCapacity": "0"}})")
                                    << QString();
        QTest::newRow("negative") << QByteArray(R"({"settings": {"totalCapacity": "10", "usedCapacity": "-1"}})")
                                  << QString();
        QTest::newRow("not a number") << QByteArray(R"({"settings": {"totalCapacity": "dużo", "usedCapacity": "1"}})")
                                      << QString();
        QTest::newRow("missing") << QByteArray(R"({"settings": {"totalCapacity": "10"}})") << QString();
        QTest::newRow("no settings") << QByteArray(R"({"phoneNumber": ""})") << QString();
    }
    void capacity()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        JsonValue value;
        QVERIFY(parseJson(answer, value));
        const std::optional<MailboxCapacity> capacity = readCapacity(value);
        // An empty expected text stands for no value; the text is compared only when there is one,
        // as an empty optional must not be dereferenced.
        QCOMPARE(capacity.has_value(), !text.isEmpty());
        if (capacity)
            QCOMPARE(capacityText(*capacity), text);
    }
};

QTEST_GUILESS_MAIN(TestEvidences)
#include "tst_evidences.moc"
