#include "ModalWatch.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "app/Application.h"
#include "app/MessageDialogs.h"
#include "mailboxes/ui/TForm1.h"
#include "store/Config.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"
#include "ui/UrlOpener.h"

#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

const QString kAddress = QStringLiteral("AE:PL-12345-67890-ABCDE-25");
const QString kDocs = QStringLiteral("https://skrytex.example.org/skrytex/dokumentacja/");

const QString kCountryMsg =
    QStringLiteral("Pole \"Kraj\" musi składać się z dwóch liter - kod kraju w formacie ISO-3166");
const QString kProvinceMsg = QStringLiteral("Pole \"Województwo\" nie może być puste.");
const QString kLocalityMsg = QStringLiteral("Pole \"Miejscowość\" nie może być puste.");
const QString kOrganisationMsg = QStringLiteral("Pole \"Firma/Organizacja\" nie może być puste.");
const QString kDomainMsg = QStringLiteral("Pole \"Domena\" nie może być puste.");

const QString kNameMsg = QStringLiteral("Pole \"Nazwa skrzynki\" nie może być puste.\r\nPowinna to być unikalna, "
                                        "łatwa nazwa identyfikująca skrzynkę w programie.");
const QString kAddressMsg = QStringLiteral("Błedny adres e-doręczeń.\r\nSprawdź poprawność adresu.");
const QString kSysnameMsg = QStringLiteral(
    "Pole \"Nazwa systemu\" nie może być puste.\r\nNazwa ta musi być identyczna, co w stemie e-doręczeń");
const QString kKeysMsg = QStringLiteral("Brak certyfikatów.\r\nDo prawidłowego działania, nalezy wygenerować "
                                        "certyfikaty,\r\noraz umieścić plik CSR w systemie edoreczenia.gov.pl");
const QString kToMsg = QStringLiteral("Niepoprawna składnia adresu email w polu \"Do:\".");
const QString kCcMsg = QStringLiteral("Niepoprawna składnia adresu email w polu \"Kopia dla\".");

// Subject fields that pass every check of key generation.
QVariantMap subjectFields()
{
    return {{QStringLiteral("Edit3"), QStringLiteral("PL")},
            {QStringLiteral("Edit4"), QStringLiteral("mazowieckie")},
            {QStringLiteral("Edit5"), QStringLiteral("Warszawa")},
            {QStringLiteral("Edit6"), QStringLiteral("Firma")},
            {QStringLiteral("Edit9"), QStringLiteral("*.example.org")}};
}

// Mailbox fields that pass every check of saving.
QVariantMap mailboxFields()
{
    return {{QStringLiteral("Edit10"), QStringLiteral("Biuro")},
            {QStringLiteral("Edit1"), kAddress},
            {QStringLiteral("Edit2"), QStringLiteral("skrytex")},
            {QStringLiteral("Memo1"), QStringLiteral("klucz prywatny")},
            {QStringLiteral("Memo2"), QStringLiteral("klucz publiczny")},
            {QStringLiteral("Memo3"), QStringLiteral("wniosek")},
            {QStringLiteral("Edit11"), QString()},
            {QStringLiteral("Edit12"), QString()}};
}

QVariantMap merged(QVariantMap base, const QVariantMap& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

void fill(QWidget* window, const QVariantMap& fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QObject* control = window->findChild<QObject*>(it.key());
        QVERIFY2(control, qUtf8Printable(it.key()));
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(it.value().toString());
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            memo->setPlainText(it.value().toString());
    }
}

TSkrzynka mailbox(const QString& name, const QString& address)
{
    TSkrzynka m;
    m.name = name;
    m.address = address;
    m.sysname = QStringLiteral("system-") + name;
    m.keyprv = QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\nprv %1\n-----END ENCRYPTED PRIVATE KEY-----\n")
                   .arg(name);
    m.keypub = QStringLiteral("-----BEGIN PUBLIC KEY-----\npub %1\n-----END PUBLIC KEY-----\n").arg(name);
    m.csr =
        QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\ncsr %1\n-----END CERTIFICATE REQUEST-----\n").arg(name);
    m.def_toemail = QStringLiteral("do@example.org");
    m.def_ccemail = QStringLiteral("kopia@example.org, druga@example.org");
    return m;
}

QStringList describe(const TSkrzynka& m)
{
    return {m.name,
            m.address,
            m.sysname,
            m.keyprv,
            m.keypub,
            m.csr,
            m.def_toemail,
            m.def_ccemail,
            m.token,
            QString::number(m.token_exp),
            QString::number(m.enabled)};
}

QList<QStringList> describe(const QList<TSkrzynka>& list)
{
    QList<QStringList> result;
    for (const TSkrzynka& m : list)
        result << describe(m);
    return result;
}

QList<QStringList> stored()
{
    return describe(storedMailboxes());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestMailboxEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void controls_data();
    void controls();
    void newMailboxDefaults();
    void existingMailboxFillsForm();

    void generateChecks_data();
    void generateChecks();
    void generateFillsAndReplacesMemos();
    void generateRefusesWhatOpenSslWould_data();
    void generateRefusesWhatOpenSslWould();
    void generateAtTheLimits();
    void countryTypedInLowerCase();

    void saveChecks_data();
    void saveChecks();
    void saveNewMailbox_data();
    void saveNewMailbox();
    void saveGeneratedKeysRoundTrip();
    void editReplacesRecordAndDropsToken();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void clearKeepsName();
    void escapeAsksForUnsavedKeys_data();
    void escapeAsksForUnsavedKeys();

    void exportThroughChooser_data();
    void exportThroughChooser();
    void exportCancelled();
    void exportDialog();

    void helpKeyAnywhere_data();
    void helpKeyAnywhere();
    void helpButton();

private:
    std::unique_ptr<TForm1> openEditor(int index);

    TestProfile m_profile;
    QStringList m_opened;
    QTemporaryDir m_dir;
};

void TestMailboxEditor::initTestCase()
{
    initArtwork();
    initconfig();
    UrlOpener::setHandler([this](const QUrl& url) { m_opened << url.toString(); });
}

void TestMailboxEditor::cleanupTestCase()
{
    UrlOpener::setHandler(nullptr);
}

void TestMailboxEditor::init()
{
    mboxes.clear();
    savemboxes();
    m_opened.clear();
}

std::unique_ptr<TForm1> TestMailboxEditor::openEditor(int index)
{
    auto w = std::make_unique<TForm1>(nullptr);
    w->indexno = index;
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the editor did not become the active window");
    return w;
}

void TestMailboxEditor::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const QList<QPair<const char*, const char*>> texts = {
        {"Label13", "Nazwa skrzynki:"},
        {"Label1", "Adres do e-Doręczeń:"},
        {"Label2", "Nazwa systemu:"},
        {"GroupBox1", " Klucze kryptograficzne "},
        {"Label6", "Kraj:"},
        {"Label7", "Województwo:"},
        {"Label8", "Miejscowość:"},
        {"Label9", "Nazwa firmy/organizacja:"},
        {"Label10", "Dział/departament:"},
        {"Label11", "e-mail:"},
        {"Label12", "Domena:"},
        {"BitBtn5", "Generuj nowe klucze"},
        {"Label3", "Klucz prywatny:"},
        {"Label4", "Klucz publiczny:"},
        {"Label5", "Certificate Signing Request (CSR):"},
        {"BitBtn4", "Eksportuj plik CSR"},
        {"GroupBox3", "Domyślne adresy email odbiorców "},
        {"Label14", "Do:"},
        {"Label15", "Kopia dla:"},
        {"BitBtn2", "Wyczyść dane formularza"},
        {"BitBtn1", "Anuluj"},
        {"BitBtn3", "Zapisz i zamknij"},
    };
    for (const auto& [name, text] : texts)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text);
}

void TestMailboxEditor::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    TForm1 w(nullptr);
    QObject* control = w.findChild<QObject*>(name);
    QVERIFY(control);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        QCOMPARE(group->title(), text);
    else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->icon().isNull());
    } else
        QFAIL("unexpected kind of control");
}

void TestMailboxEditor::newMailboxDefaults()
{
    auto w = openEditor(-1);
    QCOMPARE(w->windowTitle(), QStringLiteral("Skrytex - dane dostępowe skrzynki e-doręczeń"));
    QVERIFY(w->windowFlags() & Qt::Window);
    QCOMPARE(w->Edit2->text(), QStringLiteral("skrytex"));
    QCOMPARE(w->Edit3->text(), QStringLiteral("PL"));
    QCOMPARE(w->Edit3->maxLength(), 2);
    QCOMPARE(w->Edit9->text(), settings().defaultCsrDomain);
    QVERIFY(w->Edit9->text().startsWith(QStringLiteral("*.")));
    for (QLineEdit* e : {w->Edit10, w->Edit1, w->Edit4, w->Edit5, w->Edit6, w->Edit7, w->Edit8, w->Edit11, w->Edit12})
        QVERIFY2(e->text().isEmpty(), qUtf8Printable(e->objectName()));
    for (QPlainTextEdit* m : {w->Memo1, w->Memo2, w->Memo3}) {
        QVERIFY(m->toPlainText().isEmpty());
        QCOMPARE(m->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    QCOMPARE(w->sb_pomoc->toolTip(), QStringLiteral("Otwórz dokumentację programu (F1)"));
    QVERIFY(!w->sb_pomoc->icon().isNull());

    // Saving at once stops at the name.
    ScriptedDialogs d;
    w->BitBtn3->click();
    QCOMPARE(d.texts(), QStringList{kNameMsg});
}

void TestMailboxEditor::existingMailboxFillsForm()
{
    mboxes = {mailbox(QStringLiteral("Pierwsza"), kAddress), mailbox(QStringLiteral("Druga"), kAddress)};
    savemboxes();
    auto w = openEditor(1);
    const TSkrzynka& m = mboxes.at(1);
    QCOMPARE(w->Edit10->text(), m.name);
    QCOMPARE(w->Edit1->text(), m.address);
    QCOMPARE(w->Edit2->text(), m.sysname);
    QCOMPARE(w->Edit11->text(), m.def_toemail);
    QCOMPARE(w->Edit12->text(), m.def_ccemail);
    QCOMPARE(w->Memo1->toPlainText(), m.keyprv);
    QCOMPARE(w->Memo2->toPlainText(), m.keypub);
    QCOMPARE(w->Memo3->toPlainText(), m.csr);
    // The request's subject is not stored; its fields keep their initial texts.
    QCOMPARE(w->Edit3->text(), QStringLiteral("PL"));
    QCOMPARE(w->Edit9->text(), settings().defaultCsrDomain);
    QVERIFY(w->Edit6->text().isEmpty());
}

void TestMailboxEditor::generateChecks_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    auto row = [](const char* name, QVariantMap changes, const QString& message, const char* focus) {
        QTest::newRow(name) << changes << message << QString::fromLatin1(focus);
    };
    row("country empty", {{QStringLiteral("Edit3"), QString()}}, kCountryMsg, "Edit3");
    row("country one letter", {{QStringLiteral("Edit3"), QStringLiteral("P")}}, kCountryMsg, "Edit3");
    row("country with a digit", {{QStringLiteral("Edit3"), QStringLiteral("P1")}}, kCountryMsg, "Edit3");
    row("country lower case", {{QStringLiteral("Edit3"), QStringLiteral("pl")}}, kCountryMsg, "Edit3");
    row("province blank", {{QStringLiteral("Edit4"), QStringLiteral("   ")}}, kProvinceMsg, "Edit4");
    row("locality empty", {{QStringLiteral("Edit5"), QString()}}, kLocalityMsg, "Edit5");
    row("organisation blank", {{QStringLiteral("Edit6"), QStringLiteral("\t")}}, kOrganisationMsg, "Edit6");
    row("domain empty", {{QStringLiteral("Edit9"), QString()}}, kDomainMsg, "Edit9");
    row("country before province", {{QStringLiteral("Edit3"), QString()}, {QStringLiteral("Edit4"), QString()}},
        kCountryMsg, "Edit3");
    row("locality before organisation and domain",
        {{QStringLiteral("Edit5"), QString()},
         {QStringLiteral("Edit6"), QString()},
         {QStringLiteral("Edit9"), QString()}},
        kLocalityMsg, "Edit5");
    row("organisation before domain", {{QStringLiteral("Edit6"), QString()}, {QStringLiteral("Edit9"), QString()}},
        kOrganisationMsg, "Edit6");
}

void TestMailboxEditor::generateChecks()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    auto w = openEditor(-1);
    fill(w.get(), merged(subjectFields(), changes));
    w->Edit10->setFocus();
    ScriptedDialogs d;
    QTest::mouseClick(w->BitBtn5, Qt::LeftButton);

    QCOMPARE(d.asked.size(), 1);
    const DialogRequest& r = d.asked.constFirst();
    QCOMPARE(r.style, DialogRequest::Styled);
    QCOMPARE(r.text, message);
    QCOMPARE(r.caption, QStringLiteral("Błąd"));
    QCOMPARE(r.type, mtError);
    QVERIFY(r.buttons == TMsgDlgButtons{mbOK});
    QCOMPARE(r.defaultButton, mbOK);
    QVERIFY(w->focusWidget());
    QCOMPARE(w->focusWidget()->objectName(), focus);
    for (QPlainTextEdit* m : {w->Memo1, w->Memo2, w->Memo3})
        QVERIFY(m->toPlainText().isEmpty());
}

void TestMailboxEditor::generateFillsAndReplacesMemos()
{
    auto w = openEditor(-1);
    fill(w.get(), subjectFields());
    ScriptedDialogs d;
    w->BitBtn5->click();
    const QStringList first = {w->Memo1->toPlainText(), w->Memo2->toPlainText(), w->Memo3->toPlainText()};
    QVERIFY(first[0].startsWith(QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----")));
    QVERIFY(first[1].startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----")));
    QVERIFY(first[2].startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----")));

    // Existing keys are replaced without a question.
    w->BitBtn5->click();
    const QStringList second = {w->Memo1->toPlainText(), w->Memo2->toPlainText(), w->Memo3->toPlainText()};
    QVERIFY(d.asked.isEmpty());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!second[i].isEmpty());
        QVERIFY2(second[i] != first[i], qPrintable(QString::number(i + 1)));
    }
    // Nothing is stored until the user saves.
    QVERIFY(mboxes.isEmpty());
    QVERIFY(stored().isEmpty());
}

void TestMailboxEditor::generateRefusesWhatOpenSslWould_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    auto row = [](const char* name, QVariantMap changes, const QString& message, const char* focus) {
        QTest::newRow(name) << changes << message << QString::fromLatin1(focus);
    };
    row("organisation of 70 characters", {{QStringLiteral("Edit6"), QString(70, QLatin1Char('o'))}},
        QStringLiteral("Pole \"Firma/Organizacja\" może mieć najwyżej 64 znaki."), "Edit6");
    row("province of 129 characters", {{QStringLiteral("Edit4"), QString(129, QLatin1Char('p'))}},
        QStringLiteral("Pole \"Województwo\" może mieć najwyżej 128 znaków."), "Edit4");
    row("e-mail outside ASCII", {{QStringLiteral("Edit8"), QStringLiteral("jürgen@example.org")}},
        QStringLiteral("Pole \"e-mail\" może zawierać tylko znaki ASCII."), "Edit8");
    row("domain of 65 characters", {{QStringLiteral("Edit9"), QString(65, QLatin1Char('d'))}},
        QStringLiteral("Pole \"Domena\" może mieć najwyżej 64 znaki."), "Edit9");
    row("locality before department",
        {{QStringLiteral("Edit5"), QString(129, QLatin1Char('l'))},
         {QStringLiteral("Edit7"), QString(65, QLatin1Char('d'))}},
        QStringLiteral("Pole \"Miejscowość\" może mieć najwyżej 128 znaków."), "Edit5");
    row("empty field before a long one",
        {{QStringLiteral("Edit4"), QString()}, {QStringLiteral("Edit6"), QString(70, QLatin1Char('o'))}}, kProvinceMsg,
        "Edit4");
}

void TestMailboxEditor::generateRefusesWhatOpenSslWould()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    mboxes = {mailbox(QStringLiteral("Zarejestrowana"), kAddress)};
    savemboxes();
    auto w = openEditor(0);
    const QStringList before = {w->Memo1->toPlainText(), w->Memo2->toPlainText(), w->Memo3->toPlainText()};
    fill(w.get(), merged(subjectFields(), changes));
    w->Edit10->setFocus();
    ScriptedDialogs d;
    QTest::mouseClick(w->BitBtn5, Qt::LeftButton);

    QCOMPARE(d.asked.size(), 1);
    const DialogRequest& r = d.asked.constFirst();
    QCOMPARE(r.text, message);
    QCOMPARE(r.caption, QStringLiteral("Błąd"));
    QCOMPARE(r.type, mtError);
    QVERIFY(r.buttons == TMsgDlgButtons{mbOK});
    QVERIFY(w->focusWidget());
    QCOMPARE(w->focusWidget()->objectName(), focus);
    // The registered key and its request stay together, untouched.
    QCOMPARE((QStringList{w->Memo1->toPlainText(), w->Memo2->toPlainText(), w->Memo3->toPlainText()}), before);
}

void TestMailboxEditor::generateAtTheLimits()
{
    auto w = openEditor(-1);
    // Polish letters become one ASCII letter each, so 64 of them still fit.
    fill(w.get(),
         {{QStringLiteral("Edit3"), QStringLiteral("PL")},
          {QStringLiteral("Edit4"), QString(128, QLatin1Char('p'))},
          {QStringLiteral("Edit5"), QStringLiteral("  ") + QString(128, QLatin1Char('l')) + QStringLiteral(" ")},
          {QStringLiteral("Edit6"), QString(64, QChar(0x017C))},
          {QStringLiteral("Edit7"), QString(64, QLatin1Char('d'))},
          {QStringLiteral("Edit8"), QString(116, QLatin1Char('e')) + QStringLiteral("@example.org")},
          {QStringLiteral("Edit9"), QStringLiteral("*.") + QString(62, QLatin1Char('x'))}});
    ScriptedDialogs d;
    w->BitBtn5->click();
    QVERIFY2(d.asked.isEmpty(), qUtf8Printable(d.texts().join(QLatin1Char('|'))));
    QVERIFY(w->Memo1->toPlainText().startsWith(QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----")));
    QVERIFY(w->Memo2->toPlainText().startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----")));
    QVERIFY(w->Memo3->toPlainText().startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----")));
}

void TestMailboxEditor::countryTypedInLowerCase()
{
    auto w = openEditor(-1);
    fill(w.get(), subjectFields());
    w->Edit3->setFocus();
    w->Edit3->selectAll();
    QTest::keyClicks(w->Edit3, QStringLiteral("de"));
    QCOMPARE(w->Edit3->text(), QStringLiteral("DE"));
    QTest::keyClicks(w->Edit3, QStringLiteral("x"));
    QCOMPARE(w->Edit3->text(), QStringLiteral("DE"));
    QTest::keyClick(w->Edit3, Qt::Key_Backspace);
    QCOMPARE(w->Edit3->text(), QStringLiteral("D"));
    QTest::keyClicks(w->Edit3, QStringLiteral("k"));
    QCOMPARE(w->Edit3->text(), QStringLiteral("DK"));

    ScriptedDialogs d;
    w->BitBtn5->click();
    QVERIFY(d.asked.isEmpty());
    QVERIFY(!w->Memo3->toPlainText().isEmpty());
}

void TestMailboxEditor::saveChecks_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    auto row = [](const char* name, QVariantMap changes, const QString& message, const char* focus) {
        QTest::newRow(name) << changes << message << QString::fromLatin1(focus);
    };
    const QString edit1 = QStringLiteral("Edit1");
    row("name empty", {{QStringLiteral("Edit10"), QString()}}, kNameMsg, "Edit10");
    row("name blank", {{QStringLiteral("Edit10"), QStringLiteral("  ")}}, kNameMsg, "Edit10");
    row("address empty", {{edit1, QString()}}, kAddressMsg, "Edit1");
    row("address lower case", {{edit1, QStringLiteral("AE:PL-12345-67890-abcde-25")}}, kAddressMsg, "Edit1");
    row("address extra hyphen", {{edit1, QStringLiteral("AE:PL-12345--67890-ABCDE-25")}}, kAddressMsg, "Edit1");
    row("address four-digit group", {{edit1, QStringLiteral("AE:PL-1234-67890-ABCDE-25")}}, kAddressMsg, "Edit1");
    row("address wrong pair", {{edit1, QStringLiteral("AE:PL-12345-67890-ABCDE-24")}}, kAddressMsg, "Edit1");
    row("system name blank", {{QStringLiteral("Edit2"), QStringLiteral(" ")}}, kSysnameMsg, "Edit2");
    row("private key empty", {{QStringLiteral("Memo1"), QString()}}, kKeysMsg, "Edit2");
    row("public key blank", {{QStringLiteral("Memo2"), QStringLiteral(" \n ")}}, kKeysMsg, "Edit2");
    row("request empty", {{QStringLiteral("Memo3"), QString()}}, kKeysMsg, "Edit2");
    row("To with trailing comma", {{QStringLiteral("Edit11"), QStringLiteral("jan@example.org,")}}, kToMsg, "Edit11");
    row("To with semicolon", {{QStringLiteral("Edit11"), QStringLiteral("jan@example.org; anna@example.org")}}, kToMsg,
        "Edit11");
    row("Cc without domain dot", {{QStringLiteral("Edit12"), QStringLiteral("jan@example")}}, kCcMsg, "Edit12");
    row("name before address", {{QStringLiteral("Edit10"), QString()}, {edit1, QString()}}, kNameMsg, "Edit10");
    row("address before system name", {{edit1, QString()}, {QStringLiteral("Edit2"), QString()}}, kAddressMsg, "Edit1");
    row("system name before keys", {{QStringLiteral("Edit2"), QString()}, {QStringLiteral("Memo1"), QString()}},
        kSysnameMsg, "Edit2");
    row("keys before To", {{QStringLiteral("Memo3"), QString()}, {QStringLiteral("Edit11"), QStringLiteral("x")}},
        kKeysMsg, "Edit2");
    row("To before Cc",
        {{QStringLiteral("Edit11"), QStringLiteral("x")}, {QStringLiteral("Edit12"), QStringLiteral("y")}}, kToMsg,
        "Edit11");
}

void TestMailboxEditor::saveChecks()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    auto w = openEditor(-1);
    fill(w.get(), merged(mailboxFields(), changes));
    ScriptedDialogs d;
    QTest::mouseClick(w->BitBtn3, Qt::LeftButton);

    QCOMPARE(d.asked.size(), 1);
    const DialogRequest& r = d.asked.constFirst();
    QCOMPARE(r.text, message);
    QCOMPARE(r.caption, QStringLiteral("Błąd"));
    QCOMPARE(r.type, mtError);
    QVERIFY(r.buttons == TMsgDlgButtons{mbOK});
    QCOMPARE(r.defaultButton, mbOK);
    QVERIFY(w->focusWidget());
    QCOMPARE(w->focusWidget()->objectName(), focus);
    QVERIFY(w->isVisible());
    QVERIFY(mboxes.isEmpty());
    QVERIFY(stored().isEmpty());
}

void TestMailboxEditor::saveNewMailbox_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("sysname");
    const QString sysname = QStringLiteral("skrytex");
    QTest::newRow("empty recipients") << QVariantMap() << kAddress << sysname;
    QTest::newRow("two addresses in To") << QVariantMap{{QStringLiteral("Edit11"),
                                                         QStringLiteral("jan@example.org, anna@example.pl")}}
                                         << kAddress << sysname;
    QTest::newRow("display name in Cc") << QVariantMap{{QStringLiteral("Edit12"),
                                                        QStringLiteral("Jan Kowalski <jan@example.org>")}}
                                        << kAddress << sysname;
    // Pasted from the portal with blanks: they would break the token's issuer and the
    // request paths. The name is only shown, and keeps what was typed.
    QTest::newRow("blanks around address and system name are dropped")
        << QVariantMap{{QStringLiteral("Edit1"), QStringLiteral("  AE:PL-12345-67890-ABCDE-25 \t")},
                       {QStringLiteral("Edit2"), QStringLiteral(" System-1\n")},
                       {QStringLiteral("Edit10"), QStringLiteral(" Biuro ")}}
        << kAddress << QStringLiteral("System-1");
}

void TestMailboxEditor::saveNewMailbox()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, address);
    QFETCH(QString, sysname);
    mboxes = {mailbox(QStringLiteral("Istniejąca"), kAddress)};
    savemboxes();
    const QVariantMap fields = merged(mailboxFields(), changes);
    auto w = openEditor(-1);
    fill(w.get(), fields);
    ScriptedDialogs d;
    w->BitBtn3->click();

    QVERIFY(d.asked.isEmpty());
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Accepted));
    QCOMPARE(mboxes.size(), 2);
    const TSkrzynka& m = mboxes.at(1);
    QCOMPARE(m.name, fields.value(QStringLiteral("Edit10")).toString());
    QCOMPARE(m.address, address);
    QCOMPARE(m.sysname, sysname);
    QCOMPARE(m.keyprv, fields.value(QStringLiteral("Memo1")).toString());
    QCOMPARE(m.keypub, fields.value(QStringLiteral("Memo2")).toString());
    QCOMPARE(m.csr, fields.value(QStringLiteral("Memo3")).toString());
    QCOMPARE(m.def_toemail, fields.value(QStringLiteral("Edit11")).toString());
    QCOMPARE(m.def_ccemail, fields.value(QStringLiteral("Edit12")).toString());
    QVERIFY(m.token.isEmpty());
    QCOMPARE(m.token_exp, 0);
    QCOMPARE(m.enabled, false);
    QCOMPARE(stored(), describe(mboxes));
}

void TestMailboxEditor::saveGeneratedKeysRoundTrip()
{
    auto w = openEditor(-1);
    fill(w.get(), merged(mailboxFields(), subjectFields()));
    ScriptedDialogs d;
    w->BitBtn5->click();
    const QString prv = w->Memo1->toPlainText();
    w->BitBtn3->click();
    QVERIFY(d.asked.isEmpty());
    QCOMPARE(mboxes.size(), 1);
    QCOMPARE(mboxes.at(0).keyprv, prv);
    loadconfig();
    QCOMPARE(mboxes.size(), 1);
    QCOMPARE(mboxes.at(0).keyprv, prv);
    QCOMPARE(mboxes.at(0).keypub, w->Memo2->toPlainText());
    QCOMPARE(mboxes.at(0).csr, w->Memo3->toPlainText());
}

void TestMailboxEditor::editReplacesRecordAndDropsToken()
{
    mboxes = {mailbox(QStringLiteral("Pierwsza"), kAddress), mailbox(QStringLiteral("Druga"), kAddress)};
    savemboxes();
    mboxes[0].token = QStringLiteral("token pierwszej");
    mboxes[1].token = QStringLiteral("token drugiej");
    mboxes[1].token_exp = 1234;
    auto w = openEditor(1);
    w->Edit10->setText(QStringLiteral("Druga zmieniona"));
    w->Edit12->setText(QStringLiteral("nowa@example.org"));
    ScriptedDialogs d;
    w->BitBtn3->click();

    QVERIFY(d.asked.isEmpty());
    QVERIFY(!w->isVisible());
    QCOMPARE(mboxes.size(), 2);
    QCOMPARE(mboxes.at(1).name, QStringLiteral("Druga zmieniona"));
    QCOMPARE(mboxes.at(1).def_ccemail, QStringLiteral("nowa@example.org"));
    QCOMPARE(mboxes.at(1).keyprv, mailbox(QStringLiteral("Druga"), kAddress).keyprv);
    QVERIFY(mboxes.at(1).token.isEmpty());
    QCOMPARE(mboxes.at(1).token_exp, 0);
    // Only the edited record is replaced.
    QCOMPARE(mboxes.at(0).token, QStringLiteral("token pierwszej"));
    QCOMPARE(mboxes.at(0).name, QStringLiteral("Pierwsza"));
    mboxes[0].token.clear();
    QCOMPARE(stored(), describe(mboxes));
}

void TestMailboxEditor::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Anuluj") << QStringLiteral("button");
    QTest::newRow("close box") << QStringLiteral("close");
}

void TestMailboxEditor::cancelChangesNothing()
{
    QFETCH(QString, how);
    mboxes = {mailbox(QStringLiteral("Pierwsza"), kAddress)};
    savemboxes();
    const QList<QStringList> before = describe(mboxes);
    auto w = openEditor(0);
    fill(w.get(), merged(subjectFields(), {{QStringLiteral("Edit10"), QStringLiteral("Inna")},
                                           {QStringLiteral("Edit11"), QStringLiteral("inny@example.org")}}));
    ScriptedDialogs d;
    w->BitBtn5->click();
    if (how == QStringLiteral("button"))
        w->BitBtn1->click();
    else
        w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QVERIFY(d.asked.isEmpty());
    QCOMPARE(describe(mboxes), before);
    QCOMPARE(stored(), before);
}

void TestMailboxEditor::clearKeepsName()
{
    mboxes = {mailbox(QStringLiteral("Pierwsza"), kAddress)};
    savemboxes();
    const QList<QStringList> before = describe(mboxes);
    auto w = openEditor(0);
    fill(w.get(), merged(subjectFields(), {{QStringLiteral("Edit3"), QStringLiteral("DE")},
                                           {QStringLiteral("Edit7"), QStringLiteral("IT")},
                                           {QStringLiteral("Edit8"), QStringLiteral("it@example.org")},
                                           {QStringLiteral("Edit9"), QStringLiteral("*.firma.pl")}}));
    w->BitBtn2->click();

    QCOMPARE(w->Edit10->text(), QStringLiteral("Pierwsza"));
    QCOMPARE(w->Edit2->text(), QStringLiteral("skrytex"));
    QCOMPARE(w->Edit3->text(), QStringLiteral("PL"));
    QCOMPARE(w->Edit9->text(), settings().defaultCsrDomain);
    for (QLineEdit* e : {w->Edit1, w->Edit4, w->Edit5, w->Edit6, w->Edit7, w->Edit8, w->Edit11, w->Edit12})
        QVERIFY2(e->text().isEmpty(), qUtf8Printable(e->objectName()));
    for (QPlainTextEdit* m : {w->Memo1, w->Memo2, w->Memo3})
        QVERIFY2(m->toPlainText().isEmpty(), qUtf8Printable(m->objectName()));
    QVERIFY(w->isVisible());
    QCOMPARE(describe(mboxes), before);
    QCOMPARE(stored(), before);
}

void TestMailboxEditor::escapeAsksForUnsavedKeys_data()
{
    QTest::addColumn<bool>("generate");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("closes");
    QTest::newRow("generated, Tak") << true << false << int(mrYes) << QStringLiteral("Edit10") << true << true;
    QTest::newRow("generated, Nie") << true << false << int(mrNo) << QStringLiteral("Edit10") << true << false;
    QTest::newRow("generated, question closed")
        << true << false << int(mrNone) << QStringLiteral("Edit10") << true << false;
    QTest::newRow("generated, focus in a memo")
        << true << false << int(mrNo) << QStringLiteral("Memo1") << true << false;
    QTest::newRow("nothing generated") << false << false << int(mrNo) << QStringLiteral("Edit10") << false << true;
    QTest::newRow("generated, then cleared") << true << true << int(mrNo) << QStringLiteral("Edit10") << false << true;
}

void TestMailboxEditor::escapeAsksForUnsavedKeys()
{
    QFETCH(bool, generate);
    QFETCH(bool, clear);
    QFETCH(int, answer);
    QFETCH(QString, focus);
    QFETCH(bool, asks);
    QFETCH(bool, closes);
    mboxes = {mailbox(QStringLiteral("Zarejestrowana"), kAddress)};
    savemboxes();
    const QList<QStringList> before = describe(mboxes);
    auto w = openEditor(0);
    fill(w.get(), subjectFields());
    ScriptedDialogs d;
    if (generate)
        w->BitBtn5->click();
    if (clear)
        w->BitBtn2->click();
    const QString generated = w->Memo1->toPlainText();
    QWidget* target = w->findChild<QWidget*>(focus);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    d.answer(answer);
    QTest::keyClick(target, Qt::Key_Escape);

    if (asks) {
        QCOMPARE(d.asked.size(), 1);
        const DialogRequest& r = d.asked.constFirst();
        QCOMPARE(r.text, QStringLiteral("Wygenerowane klucze nie zostały zapisane.\r\nCzy na pewno chcesz zamknąć okno "
                                        "i porzucić nowe klucze?"));
        QCOMPARE(r.caption, QStringLiteral("Potwierdzenie"));
        QCOMPARE(r.type, mtConfirmation);
        QVERIFY((r.buttons == TMsgDlgButtons{mbYes, mbNo}));
        QCOMPARE(r.defaultButton, mbNo);
    } else {
        QVERIFY(d.asked.isEmpty());
    }
    QCOMPARE(w->isVisible(), !closes);
    if (closes)
        QCOMPARE(w->result(), int(QDialog::Rejected));
    else
        QCOMPARE(w->Memo1->toPlainText(), generated);
    QCOMPARE(describe(mboxes), before);
    QCOMPARE(stored(), before);
}

void TestMailboxEditor::exportThroughChooser_data()
{
    QTest::addColumn<bool>("generate");
    QTest::newRow("generated request") << true;
    QTest::newRow("empty memo") << false;
}

void TestMailboxEditor::exportThroughChooser()
{
    QFETCH(bool, generate);
    auto w = openEditor(-1);
    fill(w.get(), subjectFields());
    if (generate)
        w->BitBtn5->click();
    const QString file = m_dir.filePath(QStringLiteral("chooser.csr"));
    QFile::remove(file);
    int asked = 0;
    ScriptedFileDialogs files([&](const FileDialogRequest& request) {
        ++asked;
        return request.kind == FileDialogRequest::SaveFile ? file : QString();
    });
    w->BitBtn4->click();
    QCOMPARE(asked, 1);
    QByteArray expected;
    if (generate) {
        expected = w->Memo3->toPlainText().toLatin1();
        expected.replace("\n", "\r\n");
        QVERIFY(expected.startsWith("-----BEGIN CERTIFICATE REQUEST-----\r\n"));
        QVERIFY(expected.endsWith("-----END CERTIFICATE REQUEST-----\r\n"));
    }
    QCOMPARE(readFile(file), expected);
}

void TestMailboxEditor::exportCancelled()
{
    auto w = openEditor(-1);
    w->Memo3->setPlainText(QStringLiteral("wniosek"));
    ScriptedFileDialogs files;
    w->BitBtn4->click();
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral("cancel")).isEmpty());
}

void TestMailboxEditor::exportDialog()
{
    auto w = openEditor(-1);
    w->Memo3->setPlainText(QStringLiteral("linia 1\nlinia 2"));
    // The program's own presenter shows the toolkit's dialog.
    MessageDialogs toolkit;
    DialogPresenter* const before = dialogPresenter();
    setDialogPresenter(&toolkit);
    const auto restore = qScopeGuard([before] { setDialogPresenter(before); });
    QString title;
    QString suffix;
    QStringList filters;
    bool saveMode = false;
    bool confirmsOverwrite = false;
    const QString base = m_dir.filePath(QStringLiteral("z-okna"));
    ModalWatch watch([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        title = dialog->windowTitle();
        suffix = dialog->defaultSuffix();
        filters = dialog->nameFilters();
        saveMode = dialog->acceptMode() == QFileDialog::AcceptSave;
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->selectFile(base);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w->BitBtn4->click();
    QCOMPARE(watch.seen, QStringLiteral("QFileDialog"));
    QCOMPARE(title, QStringLiteral("Eksportuj certyfikat do pliku CSR"));
    QCOMPARE(suffix, QStringLiteral("csr"));
    QCOMPARE(filters, (QStringList{QStringLiteral("CSR Files (*.csr)"), QStringLiteral("All Files (*)")}));
    QVERIFY(saveMode);
    QVERIFY(confirmsOverwrite);
    QCOMPARE(readFile(base + QStringLiteral(".csr")), QByteArray("linia 1\r\nlinia 2\r\n"));
}

void TestMailboxEditor::helpKeyAnywhere_data()
{
    QTest::addColumn<QString>("focus");
    for (const char* name : {"Edit10", "Edit1", "Edit3", "Edit9", "Memo1", "Memo3", "Edit12", "BitBtn5", "BitBtn3"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMailboxEditor::helpKeyAnywhere()
{
    QFETCH(QString, focus);
    auto w = openEditor(-1);
    auto* target = w->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(m_opened, QStringList{kDocs});
}

void TestMailboxEditor::helpButton()
{
    auto w = openEditor(-1);
    QTest::mouseClick(w->sb_pomoc, Qt::LeftButton);
    QCOMPARE(m_opened, QStringList{kDocs});
}

QTEST_MAIN(TestMailboxEditor)
#include "tst_mailboxeditor.moc"
