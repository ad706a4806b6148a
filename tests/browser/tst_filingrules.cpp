/*
 * Tests filing rules on three levels. Tables check the pure functions of RuleTerms and the table
 * model; FilingRules is then run against the simulator; last, FilingRulesWindow and its dialog are
 * driven with keys and clicks. A command of FilingRules returns an empty text when it has started,
 * or else the reason it did not, and reports its outcome later through finished(), which waitFor()
 * catches. Before each test init() resets the simulator, makes three folders and fills the shared
 * list mboxes, which cleanup() empties. Requests recorded by the fixture show what was really
 * sent.
 */
#include "AccessibilityCheck.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "TreeWaits.h"
#include "browser/FilingRules.h"
#include "browser/FilingRulesModel.h"
#include "browser/ui/FilingRuleDialog.h"
#include "browser/ui/FilingRulesWindow.h"
#include "browser/ui/FolderTreePanel.h"
#include "service/ServiceAccess.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

// Rules and conditions travel through the data tables as QVariants. The macro has to stand outside
// any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(RuleCondition)
Q_DECLARE_METATYPE(FilingRule)

namespace {

RuleCondition condition(const char* type, const QString& text)
{
    return {QString::fromLatin1(type), text};
}

// The rule's id and the folder's name stay empty, as they do for a new rule; the service supplies
// both with its list.
FilingRule rule(const QString& name, const QString& directoryId, const QList<RuleCondition>& conditions,
                bool enabled = true)
{
    FilingRule r;
    r.name = name;
    r.directoryId = directoryId;
    r.conditions = conditions;
    r.enabled = enabled;
    return r;
}

JsonValue parsed(const QString& text)
{
    JsonValue value;
    // Text that does not parse gives the empty value, which the reader under test then has to deal
    // with.
    if (!parseJson(text.toUtf8(), value))
        return emptyJsonValue();
    return value;
}

// A rule as one line: id, name, on/off, folder id and name, conditions.
QString line(const FilingRule& r)
{
    // One arg() call with all the texts replaces them in a single pass, so a percent sign inside a
    // name is not taken for a marker. Without a folder the line shows a lone slash, as in "1 Abc
    // on / ".
    return QStringLiteral("%1 %2 %3 %4/%5 %6")
        .arg(r.ruleId, r.name, r.enabled ? QStringLiteral("on") : QStringLiteral("off"), r.directoryId, r.directoryName,
             RuleTerms::conditionsText(r.conditions));
}

QStringList lines(const QList<FilingRule>& rules)
{
    QStringList list;
    for (const FilingRule& r : rules)
        list << line(r);
    return list;
}

// Waits for the command under way; its outcome and text.
struct Ended
{
    // Starts as Cancelled so that a result nobody filled in cannot pass for Done.
    FilingRules::Outcome outcome = FilingRules::Outcome::Cancelled;
    QString text;
};
// Call it right after starting a command and before the event loop runs again: the spy is
// connected only here and would miss an earlier finished(). If nothing is running, or a minute
// passes, it returns Cancelled with a text of its own, so a comparison with Done fails instead of
// hanging.
Ended waitFor(FilingRules& rules)
{
    QSignalSpy ended(&rules, &FilingRules::finished);
    if (!rules.isRunning() || !ended.wait(60000))
        return {FilingRules::Outcome::Cancelled, QStringLiteral("no command ended")};
    // The signal's first argument is the outcome, the second the text for the user.
    return {ended.first().at(0).value<FilingRules::Outcome>(), ended.first().at(1).toString()};
}

// Types text as a Polish keyboard sends it: letters beyond ASCII come as text without a key code.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // For "Sąd" the S and the d go as ordinary key clicks, the ą as an event that carries only
        // its text.
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
    }
}

// The table's rows as "name|on|folder|conditions".
QStringList tableRows(const QTableView* view)
{
    // Reads the display texts through the view's model, column by column, so the expected lines
    // depend on the order of the columns.
    QStringList rows;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < model->columnCount(); ++col)
            cells << model->index(row, col).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

// Filing rules: their checks, texts and list answers by tables; the commands against the
// simulator; the window Reguły segregowania driven from the keyboard.
class TestFilingRules : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // Set anew by init() before each test, as the folders are made again after every reset.
    QString m_akta; // Kancelaria's folder ids
    QString m_faktury;
    QString m_wnioski; // Gmina's

    // A user folder made in the simulator; its id.
    QString addFolder(const QString& address, const QString& name, const QString& label)
    {
        QJsonDocument answer;
        // An empty id means failure, and init() checks all three ids for it.
        if (!m_fixture.server().admin("POST", QStringLiteral("folders"),
                                      QJsonObject{{QStringLiteral("address"), address},
                                                  {QStringLiteral("name"), name},
                                                  {QStringLiteral("label"), label}},
                                      &answer))
            return QString();
        return answer.object().value(QStringLiteral("directoryId")).toString();
    }
    QList<QJsonObject> ruleCalls()
    {
        QList<QJsonObject> calls;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            const QString path = r.value(QStringLiteral("path")).toString();
            // Takes the changes to rules and the readings of the list alike, in the order the
            // fixture returns them. A test that counts them calls clearRequests() first.
            if (path.endsWith(QStringLiteral("/rule_list")) || path.contains(QStringLiteral("/rule")))
                calls << r;
        }
        return calls;
    }
    // Adds rules to a mailbox through the service, as another program would.
    bool addRules(const QString& mailbox, const QList<FilingRule>& rules)
    {
        // A ServiceAccess and a FilingRules of its own, so the object a test looks at knows
        // nothing of these rules until it reloads.
        ServiceAccess service;
        FilingRules commands(service);
        commands.setMailbox(mailbox);
        for (const FilingRule& r : rules) {
            // Each rule is waited for before the next, because a command is refused while another
            // one runs. A non-empty text from add() means nothing was started, and then there is
            // nothing to wait for.
            if (!commands.add(r).isEmpty() || waitFor(commands).outcome != FilingRules::Outcome::Done)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error())); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init()
    {
        // The reset has to come before the folders, which it would otherwise sweep away. Several
        // tests count on a mailbox that starts without rules and on exactly these folders.
        QVERIFY(m_fixture.server().reset());
        QVERIFY(m_fixture.server().clearFaults());
        m_akta = addFolder(BrowserFixture::Kancelaria, QStringLiteral("Akta"), QStringLiteral("AKTA"));
        m_faktury = addFolder(BrowserFixture::Kancelaria, QStringLiteral("Faktury"), QStringLiteral("FAKTURY"));
        m_wnioski = addFolder(BrowserFixture::Gmina, QStringLiteral("Wnioski"), QStringLiteral("WNIOSKI"));
        QVERIFY(!m_akta.isEmpty() && !m_faktury.isEmpty() && !m_wnioski.isEmpty());
        m_fixture.useMailboxes();
    }
    // The list outlives the test object's methods and is filled again by useMailboxes() in the
    // next init().
    void cleanup() { mboxes.clear(); }

    void ruleChecks_data()
    {
        QTest::addColumn<FilingRule>("checked");
        QTest::addColumn<QString>("problem"); // empty: it may go
        // Shared by every row whose name is too short or too long.
        const QString name = QStringLiteral("Nazwa reguły musi mieć od 3 do 128 znaków.");
        const RuleCondition subject = condition("subject", QStringLiteral("faktura"));
        QTest::newRow("fine") << rule(QStringLiteral("Faktury"), QStringLiteral("7"), {subject}) << QString();
        // The limits apply to the trimmed name: "  Abc " counts as 3 and passes, " Ab " counts as
        // 2 and does not.
        QTest::newRow("name of 3 after trimming")
            << rule(QStringLiteral("  Abc "), QStringLiteral("7"), {subject}) << QString();
        QTest::newRow("name of 2") << rule(QStringLiteral(" Ab "), QStringLiteral("7"), {subject}) << name;
        // 128 letters that take two bytes each in UTF-8 still pass, so the limit counts characters
        // and not bytes.
        QTest::newRow("name of 128") << rule(QString(128, QChar(0x17A)), QStringLiteral("7"), {subject}) << QString();
        QTest::newRow("name of 129") << rule(QString(129, QLatin1Char('x')), QStringLiteral("7"), {subject}) << name;
        QTest::newRow("no folder") << rule(QStringLiteral("Faktury"), QString(), {subject})
                                   << QStringLiteral("Wybierz folder, do którego reguła ma przenosić wiadomości.");
        QTest::newRow("no condition") << rule(QStringLiteral("Faktury"), QStringLiteral("7"), {})
                                      << QStringLiteral("Podaj co najmniej jeden warunek.");
        QTest::newRow("subject of 2") << rule(QStringLiteral("Faktury"), QStringLiteral("7"),
                                              {condition("subject", QStringLiteral("ab"))})
                                      << QStringLiteral("Warunek 1 (Temat): tekst musi mieć od 3 do 128 znaków.");
        // The first condition is fine, so the message has to name the second. Conditions are
        // counted from 1, as a reader would.
        QTest::newRow("sender's name of 129 in the second condition")
            << rule(QStringLiteral("Faktury"), QStringLiteral("7"),
                    {subject, condition("senderName", QString(129, QLatin1Char('n')))})
            << QStringLiteral("Warunek 2 (Nazwa nadawcy): tekst musi mieć od 3 do 128 znaków.");
        // The space counts: "I C" has exactly the three characters required.
        QTest::newRow("case reference of 3")
            << rule(QStringLiteral("Sprawy"), QStringLiteral("7"), {condition("caseId", QStringLiteral("I C"))})
            << QString();
        // An address has no lower limit beyond not being empty; one character will do.
        QTest::newRow("address of 1") << rule(QStringLiteral("Urząd"), QStringLiteral("7"),
                                              {condition("senderEda", QStringLiteral("A"))})
                                      << QString();
        QTest::newRow("address of 129") << rule(QStringLiteral("Urząd"), QStringLiteral("7"),
                                                {condition("senderEda", QString(129, QLatin1Char('A')))})
                                        << QStringLiteral(
                                               "Warunek 1 (Adres nadawcy): podaj adres, najwyżej 128 znaków.");
        // An unknown type has no Polish label, so the message quotes the raw type instead.
        QTest::newRow("unknown type") << rule(QStringLiteral("Urząd"), QStringLiteral("7"),
                                              {condition("body", QStringLiteral("pismo"))})
                                      << QStringLiteral("Warunek 1: nieznany rodzaj warunku „body”.");
    }
    void ruleChecks()
    {
        QFETCH(FilingRule, checked);
        QFETCH(QString, problem);
        QCOMPARE(RuleTerms::ruleProblem(checked), problem);
    }

    void conditionsText_data()
    {
        QTest::addColumn<QList<RuleCondition>>("conditions");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QList<RuleCondition>() << QString();
        // Subject and sender's name are searched within, hence "zawiera"; address and case
        // reference are shown without that word.
        QTest::newRow("each type")
            << QList<RuleCondition>{condition("subject", QStringLiteral("faktura")),
                                    condition("senderName", QStringLiteral("Urząd Skarbowy")),
                                    condition("senderEda", QStringLiteral("AE:PL-1")),
                                    condition("caseId", QStringLiteral("I C 12/24"))}
            << QStringLiteral("Temat zawiera: faktura; Nazwa nadawcy zawiera: Urząd Skarbowy; Adres nadawcy: AE:PL-1; "
                              "Znak sprawy: I C 12/24");
        // ruleProblem() refuses such a type, but here it is shown by its raw name, so a rule that
        // came from the service with it can still be listed.
        QTest::newRow("a type the program does not know")
            << QList<RuleCondition>{condition("body", QStringLiteral("pismo"))} << QStringLiteral("body: pismo");
    }
    void conditionsText()
    {
        QFETCH(QList<RuleCondition>, conditions);
        QFETCH(QString, text);
        QCOMPARE(RuleTerms::conditionsText(conditions), text);
    }

    // A list answer becomes rules in its order; a broken one raises the reader's error.
    void readRuleList_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        // The second rule has a number as its id, which is read as the text "9", and a null
        // directory, which leaves the folder's id and name empty.
        QTest::newRow("two rules")
            << QStringLiteral(
                   R"({"total": 2, "rules": [)"
                   R"({"ruleId": "4", "ruleName": "Faktury", "enableRule": true,)"
                   R"( "directory": {"directoryId": "101", "name": "Faktury", "label": "FAKTURY", "type": "defined"},)"
                   R"( "conditions": [{"conditionType": "subject", "conditionText": "faktura"}]},)"
                   R"({"ruleId": 9, "ruleName": "Sąd", "enableRule": false, "directory": null,)"
                   R"( "conditions": [{"conditionType": "caseId", "conditionText": "I C"}]}]})")
            << QStringList{QStringLiteral("4 Faktury on 101/Faktury Temat zawiera: faktura"),
                           QStringLiteral("9 Sąd off / Znak sprawy: I C")}
            << QString();
        QTest::newRow("none") << QStringLiteral(R"({"total": 0, "rules": []})") << QStringList() << QString();
        // A rule without conditions is read as one with none, whereas a missing name, tested next,
        // is an error.
        QTest::newRow("no conditions member")
            << QStringLiteral(R"({"total": 1, "rules": [{"ruleId": "1", "ruleName": "Abc", "enableRule": true}]})")
            << QStringList{QStringLiteral("1 Abc on / ")} << QString();
        QTest::newRow("no name") << QStringLiteral(R"({"total": 1, "rules": [{"ruleId": "1", "enableRule": true}]})")
                                 << QStringList() << QStringLiteral("Value 'ruleName' not found");
        // No lenient conversion: the text "true" is not accepted for a boolean.
        QTest::newRow("switch as text")
            << QStringLiteral(R"({"total": 1, "rules": [{"ruleId": "1", "ruleName": "Abc", "enableRule": "true"}]})")
            << QStringList() << QStringLiteral("Conversion from TJSONString to Boolean is not supported");
        QTest::newRow("directory as text")
            << QStringLiteral(R"({"total": 1, "rules": [{"ruleId": "1", "ruleName": "Abc", "enableRule": true,)"
                              R"( "directory": "101"}]})")
            << QStringList() << QStringLiteral("Conversion from TJSONString to TJSONObject is not supported");
        QTest::newRow("no rules member") << QStringLiteral(R"({"total": 0})") << QStringList()
                                         << QStringLiteral("Value 'rules' not found");
    }
    void readRuleList()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        // Starts at a value that no list size can equal, so a reader that forgets to set the total
        // is noticed.
        qint32 total = -1;
        try {
            QCOMPARE(lines(RuleTerms::readRuleList(parsed(answer), total)), expected);
            QCOMPARE(total, qint32(expected.size()));
            // Reached only when the reader did not throw. The rows with an error expect an empty
            // list, which a silent reader could match, and this line is what fails them.
            QVERIFY(error.isEmpty());
        } catch (const JsonError& e) {
            // A row that should be read has an empty error, so an unexpected exception fails here
            // too.
            QCOMPARE(e.message(), error);
        }
    }

    void tableModel()
    {
        FilingRulesModel model;
        // Checks the model's consistency and its signals at each change below and reports breaches
        // as test failures. It is declared after the model, so it is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A switched-off rule whose folder is gone: no folder id, no folder name.
        FilingRule gone =
            rule(QStringLiteral("Stara"), QString(), {condition("subject", QStringLiteral("abc"))}, false);
        gone.ruleId = QStringLiteral("2");
        FilingRule known =
            rule(QStringLiteral("Faktury"), QStringLiteral("101"), {condition("subject", QStringLiteral("faktura"))});
        known.ruleId = QStringLiteral("1");
        // The name that came with the rule serves until the folder names are known;
        // setFolderNames() then overrides it for id 101.
        known.directoryName = QStringLiteral("FAKTURY_STARE");
        model.setRules({known, gone});
        QCOMPARE(model.headerData(FilingRulesModel::ColEnabled, Qt::Horizontal).toString(), QStringLiteral("Włączona"));
        QCOMPARE(model.index(0, FilingRulesModel::ColFolder).data().toString(), QStringLiteral("FAKTURY_STARE"));
        model.setFolderNames({{QStringLiteral("101"), QStringLiteral("Faktury")}});
        QCOMPARE(model.index(0, FilingRulesModel::ColFolder).data().toString(), QStringLiteral("Faktury"));
        QCOMPARE(model.index(1, FilingRulesModel::ColFolder).data().toString(), QStringLiteral("(brak folderu)"));
        QCOMPARE(model.index(1, FilingRulesModel::ColEnabled).data().toString(), QStringLiteral("nie"));
        // The id can be read from a cell of the row through its own role, and rowOf() goes the
        // other way, from id to row.
        QCOMPARE(model.index(1, 0).data(FilingRulesModel::RuleIdRole).toString(), QStringLiteral("2"));
        QCOMPARE(model.rowOf(QStringLiteral("2")), 1);
        model.setRules({});
        QCOMPARE(model.rowCount(), 0);
    }

    // A rule's life in the service: listed, added (then listed with its id), switched off,
    // moved, removed; the list each time as the service has it.
    void commandsAgainstTheSimulator()
    {
        ServiceAccess service;
        FilingRules rules(service);
        rules.setMailbox(mailboxUid(0));
        // The empty text says only that the command has started; how it went is known after
        // waitFor().
        QCOMPARE(rules.reload(), QString());
        QCOMPARE(waitFor(rules).outcome, FilingRules::Outcome::Done);
        QVERIFY(rules.rules().isEmpty());

        // Forgets the first reading of the list, so that the calls counted below belong to add()
        // alone.
        QVERIFY(m_fixture.clearRequests());
        // The spaces around the name are deliberate: the name sent, the message and the list must
        // all show it trimmed.
        const FilingRule invoices =
            rule(QStringLiteral(" Faktury "), m_faktury,
                 {condition("subject", QStringLiteral("faktura")), condition("senderEda", QStringLiteral("AE:PL-1"))});
        QCOMPARE(rules.add(invoices), QString());
        // Read while the command is still running, before the event loop has had a turn.
        QCOMPARE(rules.command(), FilingRules::Command::Add);
        const Ended added = waitFor(rules);
        QCOMPARE(added.outcome, FilingRules::Outcome::Done);
        QCOMPARE(added.text, QStringLiteral("Dodano regułę „Faktury”."));
        QCOMPARE(lines(rules.rules()), QStringList{QStringLiteral("1 Faktury on %1/Faktury Temat zawiera: faktura; "
                                                                  "Adres nadawcy: AE:PL-1")
                                                       .arg(m_faktury)});
        const QList<QJsonObject> calls = ruleCalls();
        QCOMPARE(calls.size(), 2); // the rule, then the list it has no id of
        // The whole body is compared, so an extra or missing member fails as well as a wrong one.
        QCOMPARE(
            QJsonDocument::fromJson(calls.first().value(QStringLiteral("body")).toString().toUtf8()).object(),
            (QJsonObject{{QStringLiteral("ruleName"), QStringLiteral("Faktury")},
                         {QStringLiteral("enableRule"), true},
                         {QStringLiteral("directoryId"), m_faktury},
                         {QStringLiteral("conditions"),
                          QJsonArray{QJsonObject{{QStringLiteral("conditionType"), QStringLiteral("subject")},
                                                 {QStringLiteral("conditionText"), QStringLiteral("faktura")}},
                                     QJsonObject{{QStringLiteral("conditionType"), QStringLiteral("senderEda")},
                                                 {QStringLiteral("conditionText"), QStringLiteral("AE:PL-1")}}}}}));
        QCOMPARE(calls.at(1).value(QStringLiteral("query")).toString(), QStringLiteral("offset=0&limit=100"));

        QCOMPARE(rules.add(rule(QStringLiteral("Sąd"), m_akta, {condition("caseId", QStringLiteral("I C 12/24"))})),
                 QString());
        QCOMPARE(waitFor(rules).outcome, FilingRules::Outcome::Done);
        // Rules are addressed by the id the service gave, never by their place in the list.
        QCOMPARE(rules.setEnabled(QStringLiteral("1"), false), QString());
        QCOMPARE(waitFor(rules).text, QStringLiteral("Wyłączono regułę „Faktury”."));
        // A negative step moves towards the top. "Sąd" goes from second to first, and both rules
        // keep their ids.
        QCOMPARE(rules.move(QStringLiteral("2"), -1), QString());
        QCOMPARE(waitFor(rules).text, QStringLiteral("Przeniesiono regułę „Sąd”."));
        QCOMPARE(lines(rules.rules()),
                 (QStringList{QStringLiteral("2 Sąd on %1/Akta Znak sprawy: I C 12/24").arg(m_akta),
                              QStringLiteral("1 Faktury off %1/Faktury Temat zawiera: faktura; "
                                             "Adres nadawcy: AE:PL-1")
                                  .arg(m_faktury)}));
        // A move past either end is turned down at once and starts nothing, which is why remove()
        // can follow without a wait.
        QCOMPARE(rules.move(QStringLiteral("2"), -1), QStringLiteral("Reguła jest już pierwsza."));
        QCOMPARE(rules.move(QStringLiteral("1"), 1), QStringLiteral("Reguła jest już ostatnia."));
        QCOMPARE(rules.remove({QStringLiteral("2")}), QString());
        // Called while the removal is under way: it is refused with a reason, and the removal
        // still ends normally.
        QCOMPARE(rules.setEnabled(QStringLiteral("1"), true),
                 QStringLiteral("Trwa poprzednie polecenie; poczekaj na jego zakończenie."));
        QCOMPARE(waitFor(rules).text, QStringLiteral("Usunięto regułę „Sąd”."));
        QCOMPARE(rules.rules().size(), 1);
        QCOMPARE(rules.rules().first().ruleId, QStringLiteral("1"));

        // Another mailbox: the list goes, and that mailbox's is asked for.
        QSignalSpy changed(&rules, &FilingRules::rulesChanged);
        rules.setMailbox(mailboxUid(1));
        // Changing the mailbox empties the list and tells of it once, at once, without waiting for
        // the service. Otherwise the old mailbox's rules would stay in view under the new one.
        QCOMPARE(changed.size(), 1);
        QVERIFY(rules.rules().isEmpty());
        QCOMPARE(rules.reload(), QString());
        QCOMPARE(waitFor(rules).outcome, FilingRules::Outcome::Done);
        QVERIFY(rules.rules().isEmpty());
    }

    // More rules than one page holds are read page after page.
    void longList()
    {
        QList<FilingRule> many;
        // With a page of 100 this makes 103 rules, numbered 0 to 102: one full page and a second
        // one with 3.
        for (int i = 0; i < FilingRules::PageLimit + 3; ++i)
            many << rule(QStringLiteral("Reguła %1").arg(i), m_akta,
                         {condition("subject", QStringLiteral("nr %1").arg(i))});
        QVERIFY(addRules(mailboxUid(0), many));
        ServiceAccess service;
        FilingRules rules(service);
        rules.setMailbox(mailboxUid(0));
        // Each add() has read the list as well, so those requests must go before the pages are
        // counted.
        QVERIFY(m_fixture.clearRequests());
        QCOMPARE(rules.reload(), QString());
        QCOMPARE(waitFor(rules).outcome, FilingRules::Outcome::Done);
        QCOMPARE(rules.rules().size(), FilingRules::PageLimit + 3);
        QCOMPARE(rules.rules().last().name, QStringLiteral("Reguła %1").arg(FilingRules::PageLimit + 2));
        QStringList queries;
        for (const QJsonObject& call : ruleCalls())
            queries << call.value(QStringLiteral("query")).toString();
        // The second reading starts where the first page ended, and after its three rules there is
        // no third.
        QCOMPARE(queries, (QStringList{QStringLiteral("offset=0&limit=100"), QStringLiteral("offset=100&limit=100")}));
    }

    // What the service refuses comes back with its own reasons, what fails with the gateway's
    // words or as an unreadable answer; the list stays as it was.
    void refusalsAndFailures_data()
    {
        QTest::addColumn<FilingRule>("added");
        QTest::addColumn<QJsonObject>("fault"); // empty: none
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text"); // the beginning of it
        const QJsonObject none;
        const RuleCondition subject = condition("subject", QStringLiteral("faktura"));
        // The text `"" ""` has five characters, so the program's own check of 3 to 128 lets it
        // through. Only the service sees that it holds no word.
        QTest::newRow("a condition of no words")
            << rule(QStringLiteral("Cudzysłowy"), QStringLiteral("akta"),
                    {condition("subject", QStringLiteral(R"("" "")"))})
            << none << int(FilingRules::Outcome::Refused)
            << QStringLiteral("conditions[0].conditionText holds no word to look for");
        QTest::newRow("a folder deleted elsewhere")
            << rule(QStringLiteral("Zgubiona"), QStringLiteral("999"), {subject}) << none
            << int(FilingRules::Outcome::Refused) << QStringLiteral("No folder with directoryId 999");
        // The pattern fits the list alone, so the rule itself is saved and just the reading after
        // it fails. The text has to say so, or the user might add the rule a second time.
        QTest::newRow("list unavailable after the rule was made")
            << rule(QStringLiteral("Faktury"), QStringLiteral("akta"), {subject})
            << QJsonObject{{QStringLiteral("path"), QStringLiteral("/rule_list$")},
                           {QStringLiteral("action"), QStringLiteral("status")},
                           {QStringLiteral("code"), 503}}
            << int(FilingRules::Outcome::Failed)
            << QStringLiteral("Zmiana została zapisana, ale listy reguł nie udało się odczytać:\nService Unavailable");
        // The closing "$" keeps this fault away from "/rule_list"; here it is the adding itself
        // that gets no answer.
        QTest::newRow("connection dropped")
            << rule(QStringLiteral("Faktury"), QStringLiteral("akta"), {subject})
            << QJsonObject{{QStringLiteral("path"), QStringLiteral("/rule$")},
                           {QStringLiteral("action"), QStringLiteral("drop")}}
            << int(FilingRules::Outcome::Failed) << QStringLiteral("REST request failed: ");
        // The status is 200, so nothing fails on the way; it is the content that cannot be read as
        // a list.
        QTest::newRow("a list that is no list")
            << rule(QStringLiteral("Faktury"), QStringLiteral("akta"), {subject})
            << QJsonObject{{QStringLiteral("path"), QStringLiteral("/rule_list$")},
                           {QStringLiteral("action"), QStringLiteral("status")},
                           {QStringLiteral("code"), 200},
                           {QStringLiteral("body"), QJsonObject{{QStringLiteral("total"), 1}}}}
            << int(FilingRules::Outcome::Failed)
            << QStringLiteral("Nieczytelna odpowiedź usługi: Value 'rules' not found");
    }
    void refusalsAndFailures()
    {
        QFETCH(FilingRule, added);
        QFETCH(QJsonObject, fault);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        // The _data slot runs before init() has made the folders for the row, so it cannot know
        // the id. It writes "akta", and the real id is put in here.
        if (added.directoryId == QLatin1String("akta"))
            added.directoryId = m_akta;
        // With one rule present, a list left as it was can be told from one that was emptied.
        QVERIFY(addRules(mailboxUid(0), {rule(QStringLiteral("Pierwsza"), m_akta,
                                              {condition("subject", QStringLiteral("pierwsza"))})}));
        ServiceAccess service;
        FilingRules rules(service);
        rules.setMailbox(mailboxUid(0));
        QCOMPARE(rules.reload(), QString());
        QCOMPARE(waitFor(rules).outcome, FilingRules::Outcome::Done);
        // Set only after the first reload, which a fault on the list would have hit instead of the
        // command under test.
        if (!fault.isEmpty())
            QVERIFY2(m_fixture.server().addFault(fault), qPrintable(m_fixture.server().lastError()));
        // Connected after the reload, so the count of 0 below speaks of the failed command alone.
        QSignalSpy changed(&rules, &FilingRules::rulesChanged);
        // Starts without complaint: each of these rules passes the program's own checks, and the
        // trouble comes with the service's answer.
        QCOMPARE(rules.add(added), QString());
        const Ended ended = waitFor(rules);
        QCOMPARE(int(ended.outcome), outcome);
        // Only the beginning is compared, because some rows give just the fixed part of a message
        // and leave its tail open.
        QVERIFY2(ended.text.startsWith(text), qPrintable(ended.text));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(rules.rules().size(), 1);
    }

    // The window's main road from the keyboard alone: a rule added through the dialog (Alt+D,
    // the fields in tab order, Enter), switched off (Space), a second one moved above it
    // (Ctrl+Up), the first removed (Delete, asked first), the window closed (Alt+Z).
    void windowFromTheKeyboard()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        FolderTreePanel tree(service);
        // The tree is filled before the window is made, so that the window finds its mailboxes at
        // once.
        QVERIFY(refreshTreeAndWait(tree, false));
        FilingRulesWindow window(service, tree);
        QCOMPARE(controlsWithoutAccessibleName(&window), QStringList());
        window.show();
        // Keys go to QApplication::focusWidget(), which is null while no window of the program is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(window.cbSkrzynka->currentText(), QStringLiteral("Kancelaria"));
        // The window reads the list by itself on opening; the line under the table tells when that
        // is done.
        QTRY_COMPARE(window.lbStan->text(), QStringLiteral("Reguł: 0."));
        // Sends each key to whatever holds the focus, as a keyboard would, so a wrong tab order or
        // a lost focus shows up as a failure.
        const auto type = [](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
            QTest::keyClick(QApplication::focusWidget(), key, mods);
        };
        // The folder and the condition's type are chosen with the arrow keys: steps down (up when
        // negative) from the first folder and from "Temat".
        const auto addRule = [&](const QString& name, int folderSteps, int typeSteps, const QString& text) {
            type(Qt::Key_D, Qt::AltModifier);
            // The focus is checked next, so the dialog has to be on the screen first, not merely
            // created.
            QTRY_VERIFY(window.addDialog() && window.addDialog()->isVisible());
            FilingRuleDialog* dialog = window.addDialog();
            QCOMPARE(QApplication::focusWidget(), dialog->edNazwa);
            typeText(QApplication::focusWidget(), name);
            type(Qt::Key_Tab);
            for (int i = 0; i < qAbs(folderSteps); ++i)
                type(folderSteps > 0 ? Qt::Key_Down : Qt::Key_Up);
            type(Qt::Key_Tab);
            for (int i = 0; i < qAbs(typeSteps); ++i)
                type(typeSteps > 0 ? Qt::Key_Down : Qt::Key_Up);
            type(Qt::Key_Tab);
            // Confirms the order name, folder, type, text, before the text is typed into what
            // could be another field.
            QCOMPARE(QApplication::focusWidget(), dialog->conditionRows.first().text);
            typeText(QApplication::focusWidget(), text);
            // Enter in the text field confirms the dialog; no button is visited.
            type(Qt::Key_Return);
            // The window gives back no dialog once it has closed for good, and only then can the
            // next one be asked for.
            QTRY_VERIFY(!window.addDialog());
            window.activateWindow(); // the window manager's part, which offscreen has none to play
            QVERIFY(QTest::qWaitForWindowActive(&window));
        };

        // One step down from Akta, the first folder, reaches Faktury.
        addRule(QStringLiteral("Faktury"), 1, 0, QStringLiteral("faktura")); // Faktury; Temat
        QTRY_COMPARE(window.lbStan->text(), QStringLiteral("Dodano regułę „Faktury”."));
        QCOMPARE(tableRows(window.tvReguly), QStringList{QStringLiteral("Faktury|tak|Faktury|Temat zawiera: faktura")});
        // The focus has to be back in the table, or Space would not act on the new rule.
        QTRY_COMPARE(QApplication::focusWidget(), window.tvReguly);
        type(Qt::Key_Space);
        QTRY_COMPARE(window.lbStan->text(), QStringLiteral("Wyłączono regułę „Faktury”."));
        // The button always names what it would do next: with the rule switched off it offers to
        // switch it on.
        QCOMPARE(window.btnWlacz->text(), QStringLiteral("Włą&cz"));

        // One step up from "Temat" reaches "Znak sprawy".
        addRule(QStringLiteral("Sąd"), 0, -1, QStringLiteral("I C 12/24")); // Akta; Znak sprawy
        QTRY_COMPARE(window.lbStan->text(), QStringLiteral("Dodano regułę „Sąd”."));
        // The new rule becomes the current row. It is the last one, so there is nothing to move it
        // below.
        QCOMPARE(window.tvReguly->currentIndex().row(), 1);
        QVERIFY(!window.btnWDol->isEnabled());
        type(Qt::Key_Up, Qt::ControlModifier);
        QTRY_COMPARE(window.lbStan->text(), QStringLiteral("Przeniesiono regułę „Sąd”."));
        QCOMPARE(tableRows(window.tvReguly),
                 (QStringList{QStringLiteral("Sąd|tak|Akta|Znak sprawy: I C 12/24"),
                              QStringLiteral("Faktury|nie|Faktury|Temat zawiera: faktura")}));
        // The current row follows the moved rule and not the position, so a further key would
        // still act on "Sąd".
        QCOMPARE(window.tvReguly->currentIndex().row(), 0);

        type(Qt::Key_Down);
        // The answer is laid ready before the key, because the question is asked and answered
        // inside the key's own handling. That is also why its text can be compared right after the
        // key.
        dialogs.answer(mrYes);
        type(Qt::Key_Delete);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Usunąć regułę „Faktury”?")});
        QTRY_COMPARE(window.lbStan->text(), QStringLiteral("Usunięto regułę „Faktury”."));
        QCOMPARE(tableRows(window.tvReguly), QStringList{QStringLiteral("Sąd|tak|Akta|Znak sprawy: I C 12/24")});
        type(Qt::Key_Z, Qt::AltModifier);
        QTRY_VERIFY(!window.isVisible());
    }

    // The dialog keeps a rule that cannot go, says why and sends nothing; without a folder of its
    // own a mailbox gets no dialog but the reason.
    void dialogChecksFirst()
    {
        ServiceAccess service;
        FolderTreePanel tree(service);
        QVERIFY(refreshTreeAndWait(tree, false));
        FilingRulesWindow window(service, tree);
        window.show();
        // Exposed is enough here, as the controls are driven by calls and not by keys.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window's own first reading must end before the requests are cleared, or it would be
        // counted as sent by the dialog.
        QTRY_VERIFY(!window.rules().isRunning());
        QVERIFY(m_fixture.clearRequests());
        window.btnDodaj->click();
        FilingRuleDialog* dialog = window.addDialog();
        QVERIFY(dialog);
        QCOMPARE(controlsWithoutAccessibleName(dialog), QStringList());
        QCOMPARE(dialog->cbFolder->count(), 2); // Akta, Faktury: the user's folders only
        dialog->edNazwa->setText(QStringLiteral("Ab"));
        dialog->btnOK->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->lbProblem->text(), QStringLiteral("Nazwa reguły musi mieć od 3 do 128 znaków."));
        dialog->edNazwa->setText(QStringLiteral("Abc"));
        dialog->btnOK->click();
        // With the name in order and a folder already chosen, the next thing missing is reported.
        // The one row the dialog opens with is blank and does not count as a condition.
        QCOMPARE(dialog->lbProblem->text(), QStringLiteral("Podaj co najmniej jeden warunek."));
        dialog->btnDodajWarunek->click();
        QCOMPARE(dialog->conditionRows.size(), 2);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->conditionRows.last().type);
        // The first row stays blank and the text goes into the second, yet the message speaks of
        // condition 1: blank rows are left out before the conditions are numbered.
        dialog->conditionRows.last().text->setText(QStringLiteral("xy"));
        dialog->btnOK->click();
        QCOMPARE(dialog->lbProblem->text(), QStringLiteral("Warunek 1 (Temat): tekst musi mieć od 3 do 128 znaków."));
        dialog->btnAnuluj->click();
        QTRY_VERIFY(!window.addDialog());
        // Three refused attempts and a cancel have sent neither a rule nor a reading of the list.
        QVERIFY(ruleCalls().isEmpty());

        window.chooseMailbox(mailboxUid(1));
        QTRY_VERIFY(!window.rules().isRunning());
        // Takes away Gmina's only folder behind the program's back; the tree has to be refreshed
        // before the window can know of it.
        QVERIFY(m_fixture.server().admin("DELETE", QStringLiteral("folders"),
                                         QJsonObject{{QStringLiteral("address"), BrowserFixture::Gmina},
                                                     {QStringLiteral("label"), QStringLiteral("WNIOSKI")}}));
        QVERIFY(refreshTreeAndWait(tree, true));
        window.btnDodaj->click();
        // With no folder to file into no rule could pass the checks, so the reason goes straight
        // to the window.
        QVERIFY(!window.addDialog());
        QVERIFY(window.lbStan->text().startsWith(QStringLiteral("Ta skrzynka nie ma własnych folderów.")));
    }

    // A refusal is told in the window, which stays usable; while a command runs the commands
    // that change rules wait, the mailbox chooser does not.
    void refusalInTheWindow()
    {
        ServiceAccess service;
        FolderTreePanel tree(service);
        QVERIFY(refreshTreeAndWait(tree, false));
        FilingRulesWindow window(service, tree);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!window.rules().isRunning());
        // A second's delay on the adding keeps the command running while the state of the buttons
        // is looked at. The pattern leaves the list's own requests alone.
        QVERIFY(m_fixture.server().addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/rule$")},
                                                        {QStringLiteral("action"), QStringLiteral("delay")},
                                                        {QStringLiteral("seconds"), 1}}));
        window.btnDodaj->click();
        FilingRuleDialog* dialog = window.addDialog();
        dialog->edNazwa->setText(QStringLiteral("Znaki"));
        dialog->conditionRows.first().text->setText(QStringLiteral(R"("" "")")); // quotes, no word
        dialog->btnOK->click();
        QVERIFY(window.rules().isRunning());
        QCOMPARE(window.lbStan->text(), QStringLiteral("Zapisywanie zmiany…"));
        // A second change would only be refused by FilingRules while the first runs, so the window
        // disables these buttons for that time.
        for (const QPushButton* b : {window.btnDodaj, window.btnUsun, window.btnWlacz, window.btnWGore, window.btnWDol})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(window.cbSkrzynka->isEnabled());
        QVERIFY(window.btnZamknij->isEnabled());
        QTRY_VERIFY(!window.rules().isRunning());
        QCOMPARE(window.lbStan->text(),
                 QStringLiteral("Usługa odmówiła: conditions[0].conditionText holds no word to look for"));
        QVERIFY(window.btnDodaj->isEnabled());
        // The refused rule was never put in the table, not even for a moment to be taken out
        // again.
        QCOMPARE(window.tvReguly->model()->rowCount(), 0);
    }

    // The window follows the mailboxes: one removed from the tree is gone from the chooser with
    // its rules, the next one's shown; one added shows once the tree is rebuilt.
    void followsTheMailboxes()
    {
        // Both mailboxes get a rule of their own, so the table shows whose list it holds.
        QVERIFY(addRules(mailboxUid(1), {rule(QStringLiteral("Wnioski"), m_wnioski,
                                              {condition("subject", QStringLiteral("wniosek"))})}));
        QVERIFY(addRules(mailboxUid(0), {rule(QStringLiteral("Faktury"), m_faktury,
                                              {condition("subject", QStringLiteral("faktura"))})}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        FolderTreePanel tree(service);
        QVERIFY(refreshTreeAndWait(tree, false));
        FilingRulesWindow window(service, tree);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Moves to Gmina, so that the mailbox removed below is the very one on show.
        window.chooseMailbox(mailboxUid(1));
        QTRY_COMPARE(tableRows(window.tvReguly),
                     QStringList{QStringLiteral("Wnioski|tak|Wnioski|Temat zawiera: wniosek")});

        // Given beforehand, since mboxdelete() asks its question before it returns.
        dialogs.answer(mrYes);
        tree.mboxdelete(1);
        // The chooser is right as soon as the call returns; the rules of the mailbox that takes
        // over must first be read, so the table is polled.
        QCOMPARE(window.cbSkrzynka->count(), 1);
        QCOMPARE(window.cbSkrzynka->currentText(), QStringLiteral("Kancelaria"));
        QTRY_COMPARE(tableRows(window.tvReguly),
                     QStringList{QStringLiteral("Faktury|tak|Faktury|Temat zawiera: faktura")});

        QVERIFY(waitForTree(tree)); // the rebuild the removal started
        // Adding to the list alone changes nothing in the window; the chooser is filled again when
        // the tree has been rebuilt.
        mboxes.append(m_fixture.gmina());
        QVERIFY(refreshTreeAndWait(tree, true));
        QCOMPARE(window.cbSkrzynka->count(), 2);
        // A mailbox that comes back does not take the choice away from the one on show.
        QCOMPARE(window.cbSkrzynka->currentText(), QStringLiteral("Kancelaria"));
    }
};

// The windows and the dialog need a full QApplication, so the guiless main would not do.
QTEST_MAIN(TestFilingRules)
#include "tst_filingrules.moc"
