/*
 * Drives the SMTP settings dialog Tfm_mailcfg through its real widgets and checks what it shows,
 * refuses, saves and sends. Before each case the global smtpcfg and the configuration database get
 * the same known settings; the case then opens the window, fills it and clicks. Results are read
 * from three places: smtpcfg in memory, the stored copy or the hash of its file, and the message
 * boxes gathered by ScriptedDialogs. The connection test talks to a local SMTP peer whose recorded
 * commands are compared with the expected dialogue. Since smtpcfg is shared by the window and the
 * helpers, expected values have to be captured before the window changes them.
 */
#include "ScriptedDialogs.h"
#include "SmtpPeer.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "app/Application.h"
#include "forwarding/SmtpSession.h"
#include "forwarding/ui/Tfm_mailcfg.h"
#include "store/Config.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>

namespace {

// These messages are compared whole, with the CR LF between their two sentences, so a change of
// wording or line break in the dialog has to be repeated here.
const QString kHostMsg =
    QStringLiteral("Pole \"SMTP Host\" nie może być puste.\r\nNależy podać adres serwera poczty wychodzącej.");
const QString kPortMsg =
    QStringLiteral("Błędna wartość pola \"Port\".\r\nNależy podać numer portu serwera poczty wychodzącej.");
const QString kFromMsg =
    QStringLiteral("Nieprawidłowy adres email pola \"Nadawca\".\r\nNależy podać prawidłowy adres nadawcy wiadomości.");
const QString kSubjectMsg =
    QStringLiteral("Pole \"Temat\" nie może być puste.\r\nNależy podać wzorzec tematu wiadomości.");
const QString kLoginMsg = QStringLiteral("Pole \"Login\" nie może być puste.\r\nNależy podać nazwę użytkownika/login.");
const QString kPasswordMsg =
    QStringLiteral("Pole \"Hasło\" nie może być puste.\r\nNależy podać nazwę użytkownika/login.");
const QString kAuthMsg =
    QStringLiteral("Nie wybrano sposobu autentykacji.\r\nNależy wybrać odpowiednią metodę z menu.");
const QString kSslMsg = QStringLiteral("Nie wybrano typu SSL.\r\nNależy wybrać odpowiednią metodę z menu.");
// The password the peer accepts for login jan; the wrong password row sends another one and
// expects a 535 reply.
const QString kPeerPassword = QStringLiteral("tajne-haslo-123");
// The seven lines the dialog puts into the header field when the form is cleared. They are kept
// without line breaks because the field yields LF and the saved setting CR LF, and each check
// joins or splits them its own way.
const QStringList kHeaderLines = {QStringLiteral("Przekazana wiadomość z systemu eDoręczeń"),
                                  QStringLiteral("Od: <nadawca>"),
                                  QStringLiteral("Do: <skrzynka>"),
                                  QStringLiteral("Temat: <temat>"),
                                  QStringLiteral("Data utworzenia: <data wplyw>"),
                                  QStringLiteral("Data doręczenia: <data dor>"),
                                  QStringLiteral("--- poniżej treść wiadomości ---")};

// The starting state of each case. All ten values differ from those in validFields(), so a field
// that saving forgets, or that a refused save lets through, shows up in a comparison.
Tsmtpcfg storedSettings()
{
    Tsmtpcfg cfg;
    cfg.host = QStringLiteral("poczta.example.org");
    cfg.port = 587;
    cfg.from = QStringLiteral("kancelaria@example.org");
    cfg.fromdsc = QStringLiteral("Kancelaria Nowak");
    cfg.subject = QStringLiteral("Skrytex - <temat>");
    cfg.bodyheader = QStringLiteral("Od: <nadawca>\r\nTemat: <temat>\r\n");
    cfg.username = QStringLiteral("kancelaria");
    cfg.pass = QStringLiteral("stare hasło");
    // Both types are zero-based positions in the dialog's lists: 3 is CramMD5 and 2 is Explicit
    // (STARTTLS), as formShowFillsFromSettings() confirms.
    cfg.authtype = 3;
    cfg.ssltype = 2;
    return cfg;
}

// Flattens the settings to strings so that one QCOMPARE covers them all and reports the index of
// the first difference. A new field of Tsmtpcfg has to be added here, or the tests that compare
// before and after will not notice it changing.
QStringList describe(const Tsmtpcfg& c)
{
    return {c.host,
            QString::number(c.port),
            c.from,
            c.fromdsc,
            c.subject,
            c.bodyheader,
            c.username,
            c.pass,
            QString::number(c.authtype),
            QString::number(c.ssltype)};
}

// The SMTP settings as the configuration database holds them.
QStringList stored()
{
    // Loading writes into the global smtpcfg, so the live value is set aside and put back
    // afterwards. The reset in between matters: without it, a load that read nothing would leave
    // the live settings in place and they would pass for the stored ones.
    const Tsmtpcfg inMemory = smtpcfg;
    smtpcfg = Tsmtpcfg();
    storedMailboxes(); // loads the settings along with the mailboxes
    const QStringList result = describe(smtpcfg);
    smtpcfg = inMemory;
    return result;
}

// Form values that pass every check of saving.
QVariantMap validFields()
{
    // The keys are object names of controls, which fill() looks up. For the two lists the value is
    // an index, for the other controls it is the text.
    return {{QStringLiteral("HostEdit"), QStringLiteral("smtp.example.pl")},
            {QStringLiteral("PortEdit"), QStringLiteral("465")},
            {QStringLiteral("FromEdit"), QStringLiteral("biuro@example.pl")},
            {QStringLiteral("FromDscEdit"), QStringLiteral("Biuro")},
            {QStringLiteral("SubjectEdit"), QStringLiteral("Fwd: <temat>")},
            {QStringLiteral("UsernameEdit"), QStringLiteral("biuro")},
            {QStringLiteral("PasswordEdit"), QStringLiteral("nowe hasło")},
            {QStringLiteral("AuthComboBox"), 1},
            {QStringLiteral("SmtpSslModeCombobox"), 1},
            {QStringLiteral("BodyHeaderMemo"), QStringLiteral("Od: <nadawca>\nDo: <skrzynka>")}};
}

// Lays the changes over a copy of the base; a key present in both takes the changed value. With
// {PortEdit: "0"} over validFields() the port becomes 0 and the other nine values stay valid, so a
// row breaks just the check it names.
QVariantMap merged(QVariantMap base, const QVariantMap& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// Puts each value into the control of that name, choosing the setter by the control's type.
// QVariantMap iterates in key order, so AuthComboBox is set before HostEdit whatever order the row
// lists them in.
void fill(QWidget* window, const QVariantMap& fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QObject* control = window->findChild<QObject*>(it.key());
        // An unknown name is reported as a failure together with that name. The macro returns from
        // fill() only, so the calling test goes on to its next statement.
        QVERIFY2(control, qUtf8Printable(it.key()));
        // Setting text from code bypasses the filtering of typed keys, which lets rows put an
        // empty or oversized port into the field. For a list, index -1 removes the selection.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(it.value().toString());
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            memo->setPlainText(it.value().toString());
        else if (auto* list = qobject_cast<QComboBox*>(control))
            list->setCurrentIndex(it.value().toInt());
    }
}

} // namespace

class TestMailcfg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase() once before all tests and init() before each test function, and
    // again for each data row, so no row sees settings left by another.
    void initTestCase();
    void init();

    // Qt Test pairs a slot with its _data slot by name and runs it once per row; renaming one of
    // them means renaming the other.
    void controls_data();
    void controls();
    void lists();
    void windowAndHelp();
    void passwordAndPort();
    void formShowFillsFromSettings();
    void formShowWithoutSelection();

    void saveChecks_data();
    void saveChecks();
    void saveStores_data();
    void saveStores();
    void cancelKeepsEverything_data();
    void cancelKeepsEverything();
    void clearThenSaveStopsAtHost();

    void connectionTest_data();
    void connectionTest();
    void testNeedsSelections_data();
    void testNeedsSelections();
    void closingEndsTest();

private:
    std::unique_ptr<Tfm_mailcfg> openWindow();
    void fillForPeer(Tfm_mailcfg* w, int authtype, int ssltype, const QString& password);

    TestProfile m_profile;
    SmtpPeer m_peer;
};

// The peer has to be running before init(), which asks it for its certificate path and resets it.
void TestMailcfg::initTestCase()
{
    initArtwork();
    initconfig();
    QVERIFY2(m_peer.start(), qPrintable(m_peer.lastError()));
}

void TestMailcfg::init()
{
    // The peer's certificate authority is set again for each case, so that the TLS handshakes of
    // the connection tests can be verified against it.
    settings().caFile = m_peer.caPath();
    QVERIFY2(m_peer.reset(), qPrintable(m_peer.lastError()));
    // A mailbox, so that loading the configuration reads the SMTP settings too.
    TSkrzynka mb;
    mb.name = QStringLiteral("Biuro");
    // Replaces the whole mailbox list, so each case starts with exactly this one mailbox.
    mboxes = {mb};
    savemboxes();
    // Memory and database are given the same settings, which is why a test can compare both
    // describe(smtpcfg) and stored() with one earlier snapshot.
    smtpcfg = storedSettings();
    savesmtpcfg();
}

// Shows a window that the caller owns. The form takes its values from smtpcfg on the way, so a
// test that wants other settings has to assign them before this call.
std::unique_ptr<Tfm_mailcfg> TestMailcfg::openWindow()
{
    auto w = std::make_unique<Tfm_mailcfg>(nullptr);
    // No case here waits for the time-out to run out; it only bounds a broken run, and the
    // first TLS handshake of a sanitizer build on a loaded machine can take seconds.
    w->testSession().client().setTimeout(15000);
    w->show();
    w->activateWindow();
    // Focus checks depend on an active window. Failing to get one only warns here, because many
    // cases do not look at the focus and can still run.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the window did not become active");
    return w;
}

// Points the form at the local peer as user jan. The sender, subject and header keep the values
// loaded from storedSettings().
void TestMailcfg::fillForPeer(Tfm_mailcfg* w, int authtype, int ssltype, const QString& password)
{
    w->HostEdit->setText(QStringLiteral("localhost"));
    // Implicit TLS starts with a handshake and so needs a port of its own; mode 2 begins in plain
    // text and upgrades with STARTTLS, so it shares the ordinary port with mode 0 and with a
    // missing selection.
    w->PortEdit->setText(QString::number(ssltype == 1 ? m_peer.tlsPort() : m_peer.port()));
    w->UsernameEdit->setText(QStringLiteral("jan"));
    w->PasswordEdit->setText(password);
    w->AuthComboBox->setCurrentIndex(authtype);
    w->SmtpSslModeCombobox->setCurrentIndex(ssltype);
}

void TestMailcfg::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // caption, or the label's text for a field
    QTest::addColumn<QString>("hint");
    // Names and hints are plain ASCII and are read as Latin-1, while the captions hold Polish
    // letters and have to be decoded as UTF-8. Hints are compared exactly, including the blank
    // that ends the one for SmtpSslModeCombobox.
    const QList<std::tuple<const char*, const char*, const char*>> rows = {
        {"HostEdit", "SMTP Host:", "Mail server hostname or IP address"},
        {"PortEdit", "Port:", "Mail server port (should be smtp)"},
        {"UsernameEdit", "Login:", "SMTP user name/account"},
        {"PasswordEdit", "Hasło:", "SMTP password"},
        {"AuthComboBox", "Authentication:", "Select authentication type"},
        {"SmtpSslModeCombobox", "SSL-Type:", "Select the SMTP SSL mode "},
        {"FromEdit", "Nadawca (email):", "Author's EMail"},
        {"FromDscEdit", "Nadawca (nazwa):", "Author's EMail"},
        {"SubjectEdit", "Temat:", "Message subject"},
        {"BodyHeaderMemo", "Nagłówek wiadomości:", ""},
        {"BtnTestConnection", "Testuj połączenie", ""},
        {"Button4", "Wyczyść dane formularza", ""},
        {"Button5", "Anuluj", ""},
        {"Button6", "Zapisz i zamknij", ""},
    };
    for (const auto& [name, text, hint] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << QString::fromLatin1(hint);
}

// Checks one control per row. The window is only constructed, not shown, since captions, hints and
// labels are there before the form is filled.
void TestMailcfg::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    Tfm_mailcfg w(nullptr);
    auto* control = w.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->toolTip(), hint);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->icon().isNull());
        // In a QDialog, an auto-default button can be pressed by Enter typed in a field. With the
        // property off, Enter does not save, clear or cancel the form by that route.
        QVERIFY(!button->autoDefault());
        return;
    }
    // A field is named by its label, for the eye and for a screen reader.
    const QList<QLabel*> labels = w.findChildren<QLabel*>();
    // Searches from the label's side, because the buddy link is stored in the label and the field
    // does not know about it.
    const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == control; });
    QVERIFY2(label != labels.end(), qPrintable(name));
    QCOMPARE((*label)->text(), text);
}

// Pins the order of both lists as well as their wording. The settings store the position, so
// inserting an entry in the middle would give configurations saved earlier another meaning.
void TestMailcfg::lists()
{
    Tfm_mailcfg w(nullptr);
    auto items = [](QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    QVERIFY(!w.AuthComboBox->isEditable());
    QVERIFY(!w.SmtpSslModeCombobox->isEditable());
    QCOMPARE(items(w.AuthComboBox),
             (QStringList{QStringLiteral("None"), QStringLiteral("Plain"), QStringLiteral("Login"),
                          QStringLiteral("CramMD5"), QStringLiteral("CramSHA1"), QStringLiteral("NTLM"),
                          QStringLiteral("AutoSelect"), QStringLiteral("XOAuth2"), QStringLiteral("OAuthBearer")}));
    QCOMPARE(items(w.SmtpSslModeCombobox),
             (QStringList{QStringLiteral("None"), QStringLiteral("Implicit (TLS Connection)"),
                          QStringLiteral("Explicit (STARTTLS)")}));
}

void TestMailcfg::windowAndHelp()
{
    auto w = openWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("Skrytex - konfiguracja skrzynki email"));
    QCOMPARE(w->size(), QSize(451, 622));
    // The expected corner centres the outer frame, title bar included, on the whole monitor. With
    // a frame 451 wide on a monitor 1920 wide starting at 0, the left edge is (1920 - 451) / 2 =
    // 734 after integer division.
    const QRect monitor = w->screen()->geometry();
    const QSize frame = w->frameGeometry().size();
    QCOMPARE(w->frameGeometry().topLeft(), QPoint(monitor.left() + (monitor.width() - frame.width()) / 2,
                                                  monitor.top() + (monitor.height() - frame.height()) / 2));
    QCOMPARE(w->Memo2->toPlainText().split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("W polach \"Temat\" oraz \"Nagłówek wiadomości\" dozwolone są następujące "),
                          QStringLiteral("znaczniki:"), QStringLiteral("<temat> - temat oryginalnej wiadomości,"),
                          QStringLiteral("<nadawca> - nadawca oryginalnej wiadomości,"),
                          QStringLiteral("<skrzynka> - nazwa skrzynki odbiorcy,"),
                          QStringLiteral("<data wplyw> - data wpływu oryginalnej wiadomości,"),
                          QStringLiteral("<data dor> - data doręczenia oryginalnej wiadomości,")}));
    QVERIFY(w->Memo2->isReadOnly());
    QCOMPARE(w->Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The help text is meant to look like part of the window, so its background has to match the
    // window colour instead of the usual white of an edit field.
    QCOMPARE(w->Memo2->palette().color(QPalette::Base), w->palette().color(QPalette::Window));
    QVERIFY(!w->Memo2->accessibleName().isEmpty());
    // Every control is inside the window.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        // A child's geometry is relative to its parent, so only direct children can be compared
        // with the window's own rectangle; the inner parts of memos and lists are skipped.
        if (child->isVisible() && child->parentWidget() == w.get())
            QVERIFY2(w->rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
}

void TestMailcfg::passwordAndPort()
{
    auto w = openWindow();
    w->PasswordEdit->setText(QStringLiteral("tajne"));
    QCOMPARE(w->PasswordEdit->echoMode(), QLineEdit::Password);
    // The field shows one bullet for each of the five letters of the word, while text() still
    // returns what was typed.
    QCOMPARE(w->PasswordEdit->displayText(), QString(5, QChar(0x2022)));
    QCOMPARE(w->PasswordEdit->text(), QStringLiteral("tajne"));

    w->PortEdit->clear();
    w->PortEdit->setFocus();
    // The keys are sent one at a time, so the field's filter judges each: a, the hyphen, the blank
    // and x are dropped and 587 remains.
    QTest::keyClicks(w->PortEdit, QStringLiteral("a5-8 7x"));
    QCOMPARE(w->PortEdit->text(), QStringLiteral("587"));
}

void TestMailcfg::formShowFillsFromSettings()
{
    // Set before the window opens and only in memory, so the database still holds the older
    // header. The later comparison with stored() therefore shows that saving really wrote this
    // one.
    smtpcfg.bodyheader = QStringLiteral("Pierwszy\r\nDrugi <temat>\r\n");
    auto w = openWindow();
    const Tsmtpcfg& c = smtpcfg;
    QCOMPARE(w->HostEdit->text(), c.host);
    QCOMPARE(w->PortEdit->text(), QStringLiteral("587"));
    QCOMPARE(w->FromEdit->text(), c.from);
    QCOMPARE(w->FromDscEdit->text(), c.fromdsc);
    QCOMPARE(w->SubjectEdit->text(), c.subject);
    QCOMPARE(w->UsernameEdit->text(), c.username);
    QCOMPARE(w->PasswordEdit->text(), c.pass);
    QCOMPARE(w->AuthComboBox->currentText(), QStringLiteral("CramMD5"));
    QCOMPARE(w->SmtpSslModeCombobox->currentText(), QStringLiteral("Explicit (STARTTLS)"));
    // The memo works with LF, so the CR LF pairs of the setting arrive as single LFs. The final
    // break is kept and shows as an empty last line.
    QCOMPARE(w->BodyHeaderMemo->toPlainText(), QStringLiteral("Pierwszy\nDrugi <temat>\n"));

    // Saved unchanged, the header keeps its CR LF line breaks.
    ScriptedDialogs d;
    // The loaded values pass every check of saving, so no message may appear. The LFs of the memo
    // have to become CR LF again, or opening and saving would alter the header each time.
    w->Button6->click();
    QVERIFY2(d.asked.isEmpty(), qPrintable(d.texts().join(QLatin1Char('|'))));
    QCOMPARE(smtpcfg.bodyheader, QStringLiteral("Pierwszy\r\nDrugi <temat>\r\n"));
    QCOMPARE(stored(), describe(smtpcfg));
}

void TestMailcfg::formShowWithoutSelection()
{
    // The authentication list has nine entries, 0 to 8, so 9 is the first index past its end, and
    // -1 lies before the start of the other list. Both have to leave the list without a selection
    // instead of picking some entry.
    smtpcfg.authtype = 9;
    smtpcfg.ssltype = -1;
    auto w = openWindow();
    QCOMPARE(w->AuthComboBox->currentIndex(), -1);
    QCOMPARE(w->SmtpSslModeCombobox->currentIndex(), -1);
}

void TestMailcfg::saveChecks_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Each row gives the deviation from a valid form, the one message expected and the control
    // that must end up with the focus.
    auto row = [](const char* name, const QVariantMap& changes, const QString& message, const char* focus) {
        QTest::newRow(name) << changes << message << QString::fromLatin1(focus);
    };
    const QString host = QStringLiteral("HostEdit");
    const QString port = QStringLiteral("PortEdit");
    const QString from = QStringLiteral("FromEdit");
    const QString login = QStringLiteral("UsernameEdit");
    const QString password = QStringLiteral("PasswordEdit");
    const QString auth = QStringLiteral("AuthComboBox");
    const QString ssl = QStringLiteral("SmtpSslModeCombobox");
    row("host empty", {{host, QString()}}, kHostMsg, "HostEdit");
    row("host blank", {{host, QStringLiteral("  ")}}, kHostMsg, "HostEdit");
    row("port 0", {{port, QStringLiteral("0")}}, kPortMsg, "PortEdit");
    row("port empty", {{port, QString()}}, kPortMsg, "PortEdit");
    row("port 65536", {{port, QStringLiteral("65536")}}, kPortMsg, "PortEdit");
    // This number exceeds the 32-bit int maximum of 2147483647, so it tests a failed conversion,
    // whereas 65536 converts and is just one above the highest port.
    row("port too long for a number", {{port, QStringLiteral("99999999999")}}, kPortMsg, "PortEdit");
    row("sender empty", {{from, QString()}}, kFromMsg, "FromEdit");
    row("sender one-letter domain", {{from, QStringLiteral("jan@example.p")}}, kFromMsg, "FromEdit");
    // The sender is matched as typed, without trimming, so a single blank at its end is enough to
    // refuse it.
    row("sender with a blank after it", {{from, QStringLiteral("jan@example.pl ")}}, kFromMsg, "FromEdit");
    row("sender with a display name", {{from, QStringLiteral("Jan <jan@example.pl>")}}, kFromMsg, "FromEdit");
    row("sender with a Polish letter", {{from, QStringLiteral("łukasz@example.pl")}}, kFromMsg, "FromEdit");
    row("subject blank", {{QStringLiteral("SubjectEdit"), QStringLiteral(" ")}}, kSubjectMsg, "SubjectEdit");
    row("login empty", {{login, QString()}}, kLoginMsg, "UsernameEdit");
    row("password blank", {{password, QStringLiteral("   ")}}, kPasswordMsg, "PasswordEdit");
    row("no authentication type", {{auth, -1}}, kAuthMsg, "AuthComboBox");
    row("no TLS mode", {{ssl, -1}}, kSslMsg, "SmtpSslModeCombobox");
    // Saving asks for a login even when authentication is None. Login and password are both empty
    // here, so the row also fixes that the login is checked first.
    row("None without login and password", {{auth, 0}, {login, QString()}, {password, QString()}}, kLoginMsg,
        "UsernameEdit");
    // The rows from here on break several fields at once and pin the order of the checks: host,
    // port, sender, subject, login, password, authentication, TLS mode. The first failure ends the
    // save, so only its message may appear.
    row("host before port", {{host, QString()}, {port, QStringLiteral("0")}}, kHostMsg, "HostEdit");
    row("port before sender", {{port, QString()}, {from, QString()}}, kPortMsg, "PortEdit");
    row("sender before subject", {{from, QString()}, {QStringLiteral("SubjectEdit"), QString()}}, kFromMsg, "FromEdit");
    row("subject before login", {{QStringLiteral("SubjectEdit"), QString()}, {login, QString()}}, kSubjectMsg,
        "SubjectEdit");
    row("password before lists", {{password, QString()}, {auth, -1}, {ssl, -1}}, kPasswordMsg, "PasswordEdit");
    row("authentication before TLS mode", {{auth, -1}, {ssl, -1}}, kAuthMsg, "AuthComboBox");
}

// Tries to save a form with faulty input and expects one error box, the focus on the offending
// control, an open window and unchanged settings in memory and in the database.
void TestMailcfg::saveChecks()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const QStringList before = describe(smtpcfg);
    auto w = openWindow();
    fill(w.get(), merged(validFields(), changes));
    // Starts from a known field, so that rows naming another control prove that the refused save
    // moved the focus there.
    w->HostEdit->setFocus();
    ScriptedDialogs d;
    QTest::mouseClick(w->Button6, Qt::LeftButton);

    // The count comes first because constFirst() needs a non-empty list, and because a second
    // message would mean that checking went on after the first failure.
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
    QCOMPARE(describe(smtpcfg), before);
    QCOMPARE(stored(), before);
}

void TestMailcfg::saveStores_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::newRow("typical") << QVariantMap();
    QTest::newRow("port 65535") << QVariantMap{{QStringLiteral("PortEdit"), QStringLiteral("65535")}};
    // The port is stored as a number, so 0001 is accepted and saved as 1; together with 65535 this
    // covers both ends of the allowed range.
    QTest::newRow("port 1 with leading zeros") << QVariantMap{{QStringLiteral("PortEdit"), QStringLiteral("0001")}};
    QTest::newRow("every allowed sign before @")
        << QVariantMap{{QStringLiteral("FromEdit"), QStringLiteral("Jan.Kowalski_1%x+y-z@mail-1.example.com.pl")}};
    QTest::newRow("None, no TLS, empty name and header") << QVariantMap{{QStringLiteral("AuthComboBox"), 0},
                                                                        {QStringLiteral("SmtpSslModeCombobox"), 0},
                                                                        {QStringLiteral("FromDscEdit"), QString()},
                                                                        {QStringLiteral("BodyHeaderMemo"), QString()}};
    QTest::newRow("OAuthBearer, STARTTLS")
        << QVariantMap{{QStringLiteral("AuthComboBox"), 8}, {QStringLiteral("SmtpSslModeCombobox"), 2}};
    // Blanks around a text count only when deciding whether the field is empty: a host of two
    // blanks is refused in saveChecks_data(), while this one is accepted and saved with its
    // blanks.
    QTest::newRow("texts kept as typed") << QVariantMap{
        {QStringLiteral("HostEdit"), QStringLiteral(" smtp.example.pl ")},
        {QStringLiteral("SubjectEdit"), QStringLiteral(" <TEMAT> ")}};
}

// Saves a valid form and compares each setting with the value that was filled in, first in memory
// and then as reloaded from the database.
void TestMailcfg::saveStores()
{
    QFETCH(QVariantMap, changes);
    const QVariantMap fields = merged(validFields(), changes);
    auto w = openWindow();
    fill(w.get(), fields);
    ScriptedDialogs d;
    w->Button6->click();

    QVERIFY2(d.asked.isEmpty(), qPrintable(d.texts().join(QLatin1Char('|'))));
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Accepted));
    auto text = [&](const char* name) { return fields.value(QLatin1String(name)).toString(); };
    QCOMPARE(smtpcfg.host, text("HostEdit"));
    QCOMPARE(smtpcfg.port, text("PortEdit").toInt());
    QCOMPARE(smtpcfg.from, text("FromEdit"));
    QCOMPARE(smtpcfg.fromdsc, text("FromDscEdit"));
    QCOMPARE(smtpcfg.subject, text("SubjectEdit"));
    QCOMPARE(smtpcfg.username, text("UsernameEdit"));
    QCOMPARE(smtpcfg.pass, text("PasswordEdit"));
    QCOMPARE(smtpcfg.authtype, fields.value(QStringLiteral("AuthComboBox")).toInt());
    QCOMPARE(smtpcfg.ssltype, fields.value(QStringLiteral("SmtpSslModeCombobox")).toInt());
    // The expected header is the typed one with each LF turned into CR LF: "Od: <nadawca>\nDo:
    // <skrzynka>" is stored as "Od: <nadawca>\r\nDo: <skrzynka>", and an empty header stays empty.
    QCOMPARE(smtpcfg.bodyheader, text("BodyHeaderMemo").replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    QCOMPARE(stored(), describe(smtpcfg));
}

void TestMailcfg::cancelKeepsEverything_data()
{
    QTest::addColumn<bool>("button");
    QTest::newRow("Anuluj") << true;
    QTest::newRow("close box") << false;
}

// Leaves the window by the cancel button or by closing it, after the form was both filled and
// cleared. Either way the result is Rejected and no question is asked about the lost input.
void TestMailcfg::cancelKeepsEverything()
{
    QFETCH(bool, button);
    const QStringList before = describe(smtpcfg);
    // The hash is taken after init() has written the file. It catches a rewrite of the
    // configuration that comparing the ten settings alone would miss.
    const QByteArray file = fileHash(configpath);
    auto w = openWindow();
    fill(w.get(), validFields());
    w->Button4->click();
    ScriptedDialogs d;
    if (button)
        w->Button5->click();
    else
        w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QVERIFY(d.asked.isEmpty());
    QCOMPARE(describe(smtpcfg), before);
    QCOMPARE(fileHash(configpath), file);
}

void TestMailcfg::clearThenSaveStopsAtHost()
{
    const QStringList before = describe(smtpcfg);
    auto w = openWindow();
    w->Button4->click();
    for (QLineEdit* e : {w->HostEdit, w->FromEdit, w->FromDscEdit, w->UsernameEdit, w->PasswordEdit})
        QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    // Clearing leaves values that cannot be saved as they are: port 0 and a missing TLS mode both
    // fail the checks, so the user has to fill them in again. Authentication, in contrast, gets a
    // usable default.
    QCOMPARE(w->PortEdit->text(), QStringLiteral("0"));
    QCOMPARE(w->SubjectEdit->text(), QStringLiteral("Skrytex - <temat>"));
    QCOMPARE(w->AuthComboBox->currentText(), QStringLiteral("AutoSelect"));
    QCOMPARE(w->SmtpSslModeCombobox->currentIndex(), -1);
    // Two empty entries after the seven lines mean that the text ends with two line breaks. Split
    // at LF, it gives nine entries.
    QCOMPARE(w->BodyHeaderMemo->toPlainText().split(QLatin1Char('\n')),
             (kHeaderLines + QStringList{QString(), QString()}));
    // Clearing touches the form only; the settings change when the form is saved.
    QCOMPARE(describe(smtpcfg), before);

    ScriptedDialogs d;
    w->Button6->click();
    QCOMPARE(d.texts(), QStringList{kHostMsg});
    QCOMPARE(w->focusWidget(), w->HostEdit);
    QCOMPARE(stored(), before);

    // Filled in again, the cleared header is the stored default with one empty line more.
    fill(w.get(), merged(validFields(), {{QStringLiteral("BodyHeaderMemo"), w->BodyHeaderMemo->toPlainText()}}));
    w->Button6->click();
    // The same recorder is still in use and holds the message of the refused save, so a count of 1
    // means the second save asked nothing.
    QCOMPARE(d.asked.size(), 1);
    // Seven lines joined by CR LF and followed by two more breaks: the same nine entries as in the
    // memo, now with CR LF between them.
    QCOMPARE(smtpcfg.bodyheader, kHeaderLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n"));
}

void TestMailcfg::connectionTest_data()
{
    QTest::addColumn<int>("authtype");
    QTest::addColumn<int>("ssltype");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("commands");
    const QString success = QStringLiteral("Test połączenia przebiegł prawidłowo.");
    // The numbers are list positions, here Plain and Explicit (STARTTLS). EHLO appears twice
    // because SMTP starts afresh after STARTTLS, and the client has to ask for the server's
    // abilities again over the encrypted channel.
    QTest::newRow("Plain over STARTTLS") << 1 << 2 << kPeerPassword << success << QStringLiteral("Sukces!")
                                         << QStringList{QStringLiteral("EHLO"), QStringLiteral("STARTTLS"),
                                                        QStringLiteral("EHLO"), QStringLiteral("AUTH PLAIN"),
                                                        QStringLiteral("QUIT")};
    // The handshake comes before the first SMTP command, so there is one EHLO and no STARTTLS.
    // AutoSelect settles on CRAM-MD5 with this peer.
    QTest::newRow("AutoSelect, implicit TLS")
        << 6 << 1 << kPeerPassword << success << QStringLiteral("Sukces!")
        << QStringList{QStringLiteral("EHLO"), QStringLiteral("AUTH CRAM-MD5"), QStringLiteral("QUIT")};
    // Without authentication the client greets with HELO and goes straight to QUIT. The empty
    // password is no obstacle, since the connection test does not apply that check of saving.
    QTest::newRow("None, no TLS") << 0 << 0 << QString() << success << QStringLiteral("Sukces!")
                                  << QStringList{QStringLiteral("HELO"), QStringLiteral("QUIT")};
    // The server's reply is passed on in the message after the fixed first line. The expected
    // commands end with the refused AUTH LOGIN, with no QUIT after it.
    QTest::newRow("wrong password") << 2 << 2 << QStringLiteral("złe hasło")
                                    << QStringLiteral("Test się nie powiódł\r\n535 5.7.8 Authentication credentials "
                                                      "invalid")
                                    << QStringLiteral("Błąd")
                                    << QStringList{QStringLiteral("EHLO"), QStringLiteral("STARTTLS"),
                                                   QStringLiteral("EHLO"), QStringLiteral("AUTH LOGIN")};
}

// Runs a test against the peer and follows it from the click to the message box, then checks that
// neither the settings nor the form were changed by it.
void TestMailcfg::connectionTest()
{
    QFETCH(int, authtype);
    QFETCH(int, ssltype);
    QFETCH(QString, password);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(QStringList, commands);
    const QStringList before = describe(smtpcfg);
    const QByteArray file = fileHash(configpath);
    auto w = openWindow();
    fillForPeer(w.get(), authtype, ssltype, password);
    ScriptedDialogs d;
    QTest::mouseClick(w->BtnTestConnection, Qt::LeftButton);
    // The click only starts the session, which runs on the event loop. These two checks have to
    // come directly after it, before events are processed again, while the test is still under way
    // and its button is locked.
    QVERIFY(w->teststarted);
    QVERIFY(!w->BtnTestConnection->isEnabled());

    // Processes events until the message box is recorded. The limit of 30 seconds is twice the
    // client's own time-out, so a stuck session can end and report before the wait gives up.
    QTRY_COMPARE_WITH_TIMEOUT(d.asked.size(), 1, 30000);
    const DialogRequest& r = d.asked.constFirst();
    QCOMPARE(r.text, text);
    QCOMPARE(r.caption, caption);
    QCOMPARE(r.type, caption == QStringLiteral("Błąd") ? mtError : mtInformation);
    QVERIFY(r.buttons == TMsgDlgButtons{mbOK});
    QVERIFY(!w->teststarted);
    QVERIFY(w->BtnTestConnection->isEnabled());
    QCOMPARE(m_peer.commands(), commands);
    // A test sends no mail, stores nothing and leaves the form as typed.
    QVERIFY(m_peer.log().value(QStringLiteral("messages")).toArray().isEmpty());
    QCOMPARE(describe(smtpcfg), before);
    QCOMPARE(fileHash(configpath), file);
    QCOMPARE(w->PasswordEdit->text(), password);
    QVERIFY(w->isVisible());
}

void TestMailcfg::testNeedsSelections_data()
{
    QTest::addColumn<int>("authtype");
    QTest::addColumn<int>("ssltype");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no authentication type") << -1 << 2 << kAuthMsg << QStringLiteral("AuthComboBox");
    QTest::newRow("no TLS mode") << 1 << -1 << kSslMsg << QStringLiteral("SmtpSslModeCombobox");
    // With both selections missing only the authentication message appears, the same order as when
    // saving.
    QTest::newRow("neither") << -1 << -1 << kAuthMsg << QStringLiteral("AuthComboBox");
}

// A connection test without both selections must be refused before it starts: one message, the
// focus on the list concerned, the button still usable and nothing sent.
void TestMailcfg::testNeedsSelections()
{
    QFETCH(int, authtype);
    QFETCH(int, ssltype);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    auto w = openWindow();
    fillForPeer(w.get(), authtype, ssltype, kPeerPassword);
    w->HostEdit->setFocus();
    ScriptedDialogs d;
    w->BtnTestConnection->click();
    QCOMPARE(d.texts(), QStringList{message});
    QCOMPARE(d.asked.constFirst().caption, QStringLiteral("Błąd"));
    QCOMPARE(w->focusWidget()->objectName(), focus);
    QVERIFY(!w->teststarted);
    QVERIFY(w->BtnTestConnection->isEnabled());
    // Gives a session started by mistake time to reach the peer; checked at once, the command list
    // would be empty in either case.
    QTest::qWait(200);
    QVERIFY(m_peer.commands().isEmpty());
}

void TestMailcfg::closingEndsTest()
{
    // The peer is told to stall at AUTH, which holds the session open in the middle of the
    // dialogue. Otherwise the test could finish and show its result before the window is closed.
    QVERIFY(m_peer.configure(
        {{QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("step"), QStringLiteral("AUTH")},
                                                           {QStringLiteral("action"), QStringLiteral("stall")}}}}}));
    auto w = openWindow();
    fillForPeer(w.get(), 1, 1, kPeerPassword);
    ScriptedDialogs d;
    w->BtnTestConnection->click();
    // Waits for proof that the session has got as far as the stalled step, so that the cancel
    // below interrupts a running test and not one still connecting.
    QTRY_VERIFY_WITH_TIMEOUT(m_peer.commands().contains(QStringLiteral("AUTH PLAIN")), 30000);
    w->Button5->click();
    // Closing has to stop the session at once: the flag, the session and the socket are checked
    // without processing events in between.
    QVERIFY(!w->isVisible());
    QVERIFY(!w->teststarted);
    QVERIFY(!w->testSession().isRunning());
    QVERIFY(!w->testSession().client().isConnected());
    // Past the time-out nothing more is said.
    QTest::qWait(3000);
    QVERIFY(d.asked.isEmpty());
}

// Provides main() with a QApplication, which the widgets need, and runs the private slots. The
// class is declared in a source file, so the generated moc code has to be included below it.
QTEST_MAIN(TestMailcfg)
#include "tst_mailcfg.moc"
