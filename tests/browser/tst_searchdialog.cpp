/*
 * Drives the search window without showing it: a SearchQuery goes in through the constructor, and
 * is read back with query() or submitted by clicking the search button. The round trip checks that
 * the controls lose nothing, and the refusal rows check the warning text together with whether the
 * dialog was accepted. The mailbox and folder choices are constant and shared by the tests, and
 * the identifiers in the queries must match their second parts.
 */
#include "AccessibilityCheck.h"
#include "browser/ui/SearchDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The search window: what it is filled with comes back as the query, a search without any
// condition or with a range that ends before it starts is refused with a word why.
class TestSearchDialog : public QObject
{
    Q_OBJECT

    const QList<SearchDialog::Choice> m_mailboxes{{QStringLiteral("Kancelaria"), QStringLiteral("uid-1")},
                                                  {QStringLiteral("Gmina"), QStringLiteral("uid-2")}};
    // The first string is the caption, the second the value a query carries in labels.
    const QList<SearchDialog::Choice> m_folders{{QStringLiteral("Przychodzące"), QStringLiteral("INBOX")},
                                                {QStringLiteral("Faktury"), QStringLiteral("FAKTURY")}};

private Q_SLOTS:
    void namedControls()
    {
        SearchDialog dialog(m_mailboxes, m_folders, SearchQuery(), nullptr);
        const QStringList unnamed = controlsWithoutAccessibleName(&dialog);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    void queryRoundTrip()
    {
        // Sets fields away from their defaults, so one the dialog dropped would break the
        // comparison. The three ranges cover an open end, an open start and both ends given; a
        // null QDate means no limit.
        SearchQuery query;
        query.text = QStringLiteral("nakaz zapłaty");
        // The second entry of the list, so falling back to the first would be noticed.
        query.mailboxes = {QStringLiteral("uid-2")};
        query.labels = {QStringLiteral("FAKTURY")};
        query.sender = QStringLiteral("Sąd");
        query.subject = QStringLiteral("Nakaz");
        query.caseReference = QStringLiteral("I C 1234/24");
        query.sent = {QDate(2026, 1, 1), QDate()};
        query.delivered = {QDate(), QDate(2026, 2, 28)};
        query.received = {QDate(2026, 3, 1), QDate(2026, 3, 31)};
        query.withAttachments = true;
        query.unopenedOnly = true;
        SearchDialog dialog(m_mailboxes, m_folders, query, nullptr);
        QCOMPARE(dialog.query(), query);
        dialog.clear();
        QCOMPARE(dialog.query(), SearchQuery());
        // An unlimited date is shown in words, not as a date.
        QCOMPARE(dialog.dtWyslanaOd->text(), QStringLiteral("bez ograniczenia"));
    }

    void refusals_data()
    {
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<QString>("warning");
        // Choosing a mailbox narrows where to search but is no condition, so this query is still
        // refused.
        SearchQuery none;
        none.mailboxes = {QStringLiteral("uid-1")};
        QTest::newRow("no condition") << none
                                      << QStringLiteral("Wpisz szukany tekst albo podaj co najmniej jeden warunek.");
        // From 2 March to 1 March is one day backwards; the warning also names the field at fault.
        SearchQuery backwards;
        backwards.received = {QDate(2026, 3, 2), QDate(2026, 3, 1)};
        QTest::newRow("range ends before it starts")
            << backwards << QStringLiteral("Data „od” jest późniejsza niż data „do”: Odebrana od.");
        // Equal ends make a valid range of one day, so the expected warning is empty.
        SearchQuery oneDay;
        oneDay.received = {QDate(2026, 3, 1), QDate(2026, 3, 1)};
        QTest::newRow("one day") << oneDay << QString();
    }
    void refusals()
    {
        QFETCH(SearchQuery, query);
        QFETCH(QString, warning);
        SearchDialog dialog(m_mailboxes, m_folders, query, nullptr);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.btnSzukaj->click();
        QCOMPARE(dialog.lbUwaga->text(), warning);
        // An empty expected warning doubles as the mark of a valid query: accepted once then,
        // otherwise not at all.
        QCOMPARE(accepted.count(), warning.isEmpty() ? 1 : 0);
    }
};

// Widgets need a QApplication, which the guiless main would not create.
QTEST_MAIN(TestSearchDialog)
#include "tst_searchdialog.moc"
