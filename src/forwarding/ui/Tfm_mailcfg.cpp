/*
 * Edits the settings of the outgoing mail server and can try them out before they are saved. The
 * first show event copies the shared smtpcfg into the controls, and Button6Click writes it back
 * and saves it, but only after all its checks have passed. connectiontest builds a separate set of
 * settings from the form and hands it to m_test, whose finished signal leads to testFinished;
 * teststarted tells whether an answer is still awaited. Whichever way the dialog ends, done()
 * stops a test that is still going on.
 */
#include "forwarding/ui/Tfm_mailcfg.h"

#include "forwarding/SmtpClient.h"
#include "forwarding/SmtpSession.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/Routines.h"
#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Put into the subject field by Button4Click; <temat> is one of the markers that the help text
// explains.
const QString kDefaultSubject = QStringLiteral("Skrytex - <temat>");
// The position in this list is what gets saved as authtype. Inserting or reordering entries would
// change the meaning of settings already stored; a new one can only go at the end.
const QStringList kAuthItems = {
    QStringLiteral("None"),       QStringLiteral("Plain"),    QStringLiteral("Login"),
    QStringLiteral("CramMD5"),    QStringLiteral("CramSHA1"), QStringLiteral("NTLM"),
    QStringLiteral("AutoSelect"), QStringLiteral("XOAuth2"),  QStringLiteral("OAuthBearer")};
// Saved by position as ssltype, so the order is as fixed as that of kAuthItems.
const QStringList kSslItems = {QStringLiteral("None"), QStringLiteral("Implicit (TLS Connection)"),
                               QStringLiteral("Explicit (STARTTLS)")};
// Each entry becomes a line of its own in Memo2; the opening sentence is split over the first two.
const QStringList kHelpLines = {
    QStringLiteral("W polach \"Temat\" oraz \"Nagłówek wiadomości\" dozwolone są następujące "),
    QStringLiteral("znaczniki:"),
    QStringLiteral("<temat> - temat oryginalnej wiadomości,"),
    QStringLiteral("<nadawca> - nadawca oryginalnej wiadomości,"),
    QStringLiteral("<skrzynka> - nazwa skrzynki odbiorcy,"),
    QStringLiteral("<data wplyw> - data wpływu oryginalnej wiadomości,"),
    QStringLiteral("<data dor> - data doręczenia oryginalnej wiadomości,"),
};
// The header text that Button4Click restores. The words in angle brackets are markers from the
// help above and have to be spelled as they are there.
const QStringList kDefaultHeaderLines = {
    QStringLiteral("Przekazana wiadomość z systemu eDoręczeń"),
    QStringLiteral("Od: <nadawca>"),
    QStringLiteral("Do: <skrzynka>"),
    QStringLiteral("Temat: <temat>"),
    QStringLiteral("Data utworzenia: <data wplyw>"),
    QStringLiteral("Data doręczenia: <data dor>"),
    QStringLiteral("--- poniżej treść wiadomości ---"),
};
// Shared by saving and by the connection test, which both refuse a form without a chosen method.
const QString kNoAuthMsg =
    QStringLiteral("Nie wybrano sposobu autentykacji.\r\nNależy wybrać odpowiednią metodę z menu.");
const QString kNoSslMsg = QStringLiteral("Nie wybrano typu SSL.\r\nNależy wybrać odpowiednią metodę z menu.");
// The position of "AutoSelect" in kAuthItems counted from 0: "None" is 0, "NTLM" is 5, so this is
// 6. It has to follow any change of that list.
constexpr int kAutoSelectIndex = 6;
// Room for the help's lines, the first of them wrapped, without scrolling.
constexpr int kHelpLinesShown = 8;

// The buddy ties the caption to its field for keyboard shortcuts and screen readers, so the field
// must exist before its label is made.
QLabel* label(const QString& name, const QString& caption, QWidget* buddy)
{
    auto* l = new QLabel(caption);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}

QLineEdit* edit(const QString& name, const QString& hint)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setToolTip(hint);
    return e;
}

QComboBox* dropDownList(const QString& name, const QString& hint, const QStringList& items)
{
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->setToolTip(hint);
    c->setEditable(false);
    c->addItems(items);
    return c;
}

// The memo keeps the text's line breaks as CR LF, as the stored templates have them.
QString memoText(const QPlainTextEdit* memo)
{
    // toPlainText() separates lines with a single LF, so each one becomes exactly one CR LF: "a",
    // LF, "b" is stored as "a", CR, LF, "b".
    return memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// The reverse of memoText. The text is taken by value because replace() changes it in place, and
// the caller's stored template must stay as it is.
void setMemoText(QPlainTextEdit* memo, QString text)
{
    memo->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void selectItem(QComboBox* list, int index)
{
    // An index outside the list becomes -1, which shows no choice at all. With the three SSL
    // entries 0 to 2 are taken as they are, while 3 gives -1, and saving is then refused until the
    // user chooses.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

} // namespace

Tfm_mailcfg::Tfm_mailcfg(QWidget* AOwner)
    : QDialog(AOwner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fm_mailcfg"));
    setFormFont(this);
    // One session serves every test made from this form. It is a child of the dialog and goes with
    // it.
    m_test = new SmtpSession(SmtpSession::Purpose::Test, this);
    connect(m_test, &SmtpSession::finished, this, &Tfm_mailcfg::testFinished);
    buildControls();
    setFixedSize(451, 622);
}

Tfm_mailcfg::~Tfm_mailcfg() = default;

void Tfm_mailcfg::buildControls()
{
    HostEdit = edit(QStringLiteral("HostEdit"), QStringLiteral("Mail server hostname or IP address"));
    HostLabel = label(QStringLiteral("HostLabel"), QStringLiteral("SMTP Host:"), HostEdit);
    PortEdit = edit(QStringLiteral("PortEdit"), QStringLiteral("Mail server port (should be smtp)"));
    PortEdit->setText(QStringLiteral("0"));
    // Keeps anything but digits out while typing. An empty field and a number that is too large
    // still pass here; Button6Click checks the range.
    PortEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), PortEdit));
    PortLabel = label(QStringLiteral("PortLabel"), QStringLiteral("Port:"), PortEdit);
    UsernameEdit = edit(QStringLiteral("UsernameEdit"), QStringLiteral("SMTP user name/account"));
    UsernameLabel = label(QStringLiteral("UsernameLabel"), QStringLiteral("Login:"), UsernameEdit);
    PasswordEdit = edit(QStringLiteral("PasswordEdit"), QStringLiteral("SMTP password"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;")); // "•"
    PasswordLabel = label(QStringLiteral("PasswordLabel"), QStringLiteral("Hasło:"), PasswordEdit);
    AuthComboBox =
        dropDownList(QStringLiteral("AuthComboBox"), QStringLiteral("Select authentication type"), kAuthItems);
    AuthLabel = label(QStringLiteral("AuthLabel"), QStringLiteral("Authentication:"), AuthComboBox);
    SmtpSslModeCombobox =
        dropDownList(QStringLiteral("SmtpSslModeCombobox"), QStringLiteral("Select the SMTP SSL mode "), kSslItems);
    SmtpSslModeLabel = label(QStringLiteral("SmtpSslModeLabel"), QStringLiteral("SSL-Type:"), SmtpSslModeCombobox);
    BtnTestConnection = pictureButton(QStringLiteral("BtnTestConnection"), QStringLiteral("Testuj połączenie"),
                                      QStringLiteral(":/toolbar/Synchronize"));
    connect(BtnTestConnection, &QPushButton::clicked, this, &Tfm_mailcfg::BtnTestConnectionClick);
    FromEdit = edit(QStringLiteral("FromEdit"), QStringLiteral("Author's EMail"));
    FromLabel = label(QStringLiteral("FromLabel"), QStringLiteral("Nadawca (email):"), FromEdit);
    FromDscEdit = edit(QStringLiteral("FromDscEdit"), QStringLiteral("Author's EMail"));
    FromDscLabel = label(QStringLiteral("FromDscLabel"), QStringLiteral("Nadawca (nazwa):"), FromDscEdit);
    SubjectEdit = edit(QStringLiteral("SubjectEdit"), QStringLiteral("Message subject"));
    SubjectLabel = label(QStringLiteral("SubjectLabel"), QStringLiteral("Temat:"), SubjectEdit);
    BodyHeaderMemo = new QPlainTextEdit;
    BodyHeaderMemo->setObjectName(QStringLiteral("BodyHeaderMemo"));
    BodyHeaderLabel = label(QStringLiteral("BodyHeaderLabel"), QStringLiteral("Nagłówek wiadomości:"), BodyHeaderMemo);

    Memo2 = new QPlainTextEdit;
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setPlainText(kHelpLines.join(QLatin1Char('\n')));
    // The height is computed from the font: at a line spacing of 15 and a frame of 1 it is 15 * 8
    // + 2 * 1 + 8 = 130 pixels.
    Memo2->setFixedHeight(Memo2->fontMetrics().lineSpacing() * kHelpLinesShown + 2 * Memo2->frameWidth() + 8);
    Memo2->setAccessibleName(QStringLiteral("Znaczniki dozwolone w temacie i nagłówku"));

    // Labels above their fields, two fields to a row where they belong together.
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Captions and fields alternate, so each caption row stands directly above the row of its
    // fields.
    const QList<QList<QWidget*>> pairs = {{HostLabel, PortLabel},         {HostEdit, PortEdit},
                                          {UsernameLabel, PasswordLabel}, {UsernameEdit, PasswordEdit},
                                          {AuthLabel, SmtpSslModeLabel},  {AuthComboBox, SmtpSslModeCombobox}};
    // Counts the grid rows from here to the end of the method. It is advanced with the last thing
    // placed in a row, so a row put in between moves all the later ones down by itself.
    int row = 0;
    for (const QList<QWidget*>& pair : pairs) {
        grid->addWidget(pair[0], row, 0);
        grid->addWidget(pair[1], row++, 1);
    }
    grid->addWidget(BtnTestConnection, row++, 1, Qt::AlignRight);
    // An empty row that sets the server's fields apart from those of the message.
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(FromLabel, row, 0);
    grid->addWidget(FromDscLabel, row++, 1);
    grid->addWidget(FromEdit, row, 0);
    grid->addWidget(FromDscEdit, row++, 1);
    grid->addWidget(SubjectLabel, row++, 0, 1, 2);
    grid->addWidget(SubjectEdit, row++, 0, 1, 2);
    grid->addWidget(BodyHeaderLabel, row++, 0, 1, 2);
    grid->addWidget(BodyHeaderMemo, row, 0, 1, 2);
    // This row alone may stretch, so the spare height of the fixed window goes to the header text.
    grid->setRowStretch(row++, 1);
    grid->addWidget(Memo2, row++, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addWidget(buildButtonRow());
}

QWidget* Tfm_mailcfg::buildButtonRow()
{
    Button4 = pictureButton(QStringLiteral("Button4"), QStringLiteral("Wyczyść dane formularza"),
                            QStringLiteral(":/buttons/clear"));
    connect(Button4, &QPushButton::clicked, this, &Tfm_mailcfg::Button4Click);
    Button5 = pictureButton(QStringLiteral("Button5"), QStringLiteral("Anuluj"), QStringLiteral(":/buttons/cancel"));
    connect(Button5, &QPushButton::clicked, this, &Tfm_mailcfg::Button5Click);
    Button6 =
        pictureButton(QStringLiteral("Button6"), QStringLiteral("Zapisz i zamknij"), QStringLiteral(":/buttons/save"));
    connect(Button6, &QPushButton::clicked, this, &Tfm_mailcfg::Button6Click);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(Button4);
    layout->addStretch(1);
    layout->addWidget(Button5);
    layout->addWidget(Button6);
    return row;
}

void Tfm_mailcfg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The settings are loaded once. Another show event, such as one after minimising, must not
    // overwrite what the user has typed since.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tfm_mailcfg::FormShow()
{
    setWindowTitle(QStringLiteral("Skrytex - konfiguracja skrzynki email"));
    centreOnMonitor(this);
    QPalette memoColours = Memo2->palette();
    // The help takes the window's background, so it reads as a note and not as a field to fill in.
    memoColours.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo2->setPalette(memoColours);

    HostEdit->setText(smtpcfg.host);
    PortEdit->setText(QString::number(smtpcfg.port));
    FromEdit->setText(smtpcfg.from);
    FromDscEdit->setText(smtpcfg.fromdsc);
    SubjectEdit->setText(smtpcfg.subject);
    UsernameEdit->setText(smtpcfg.username);
    PasswordEdit->setText(smtpcfg.pass);
    // A stored number that fits no entry leaves the list without a choice instead of picking a
    // wrong one.
    selectItem(AuthComboBox, smtpcfg.authtype);
    selectItem(SmtpSslModeCombobox, smtpcfg.ssltype);
    setMemoText(BodyHeaderMemo, smtpcfg.bodyheader);
}

// The box comes first and the focus after it, so the user returns straight to the field in
// question. As it returns nothing, the checks can leave their own method with "return
// refuse(...)".
void Tfm_mailcfg::refuse(const QString& message, QWidget* field)
{
    MojDBox(message, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
    field->setFocus(Qt::OtherFocusReason);
}

void Tfm_mailcfg::Button6Click()
{
    // Static, so the pattern is built once and reused. It is anchored at both ends: a space before
    // or after the address makes it fail, and the last part needs at least two letters, so an
    // ending of ".pl" passes and ".p" does not.
    static const QRegularExpression sender(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")));
    bool portOk = false;
    // portOk turns false for an empty field and for a number that does not fit an int.
    const int port = PortEdit->text().toInt(&portOk);
    // The checks go through the form one by one and stop at the first failure, so the user sees
    // one message at a time. The trimming serves the check only; the text itself is stored as
    // typed.
    if (trimControl(HostEdit->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"SMTP Host\" nie może być puste.\r\nNależy podać adres serwera poczty "
                                     "wychodzącej."),
                      HostEdit);
    // 65535 is the highest TCP port. The 0 that a cleared form shows is refused as well.
    if (!portOk || port < 1 || port > 65535)
        return refuse(QStringLiteral("Błędna wartość pola \"Port\".\r\nNależy podać numer portu serwera poczty "
                                     "wychodzącej."),
                      PortEdit);
    if (!sender.match(FromEdit->text()).hasMatch())
        return refuse(QStringLiteral("Nieprawidłowy adres email pola \"Nadawca\".\r\nNależy podać prawidłowy adres "
                                     "nadawcy wiadomości."),
                      FromEdit);
    if (trimControl(SubjectEdit->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Temat\" nie może być puste.\r\nNależy podać wzorzec tematu wiadomości."),
                      SubjectEdit);
    if (trimControl(UsernameEdit->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Login\" nie może być puste.\r\nNależy podać nazwę użytkownika/login."),
                      UsernameEdit);
    if (trimControl(PasswordEdit->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Hasło\" nie może być puste.\r\nNależy podać nazwę użytkownika/login."),
                      PasswordEdit);
    // -1 means that nothing is chosen, either because the user left it so or because the stored
    // number fitted no entry.
    if (AuthComboBox->currentIndex() < 0)
        return refuse(kNoAuthMsg, AuthComboBox);
    if (SmtpSslModeCombobox->currentIndex() < 0)
        return refuse(kNoSslMsg, SmtpSslModeCombobox);

    // Reached only when every check has passed, so a refused form leaves smtpcfg wholly unchanged.
    // The sender's name and the header text are not checked and may be empty.
    smtpcfg.host = HostEdit->text();
    smtpcfg.port = port;
    smtpcfg.from = FromEdit->text();
    smtpcfg.fromdsc = FromDscEdit->text();
    smtpcfg.subject = SubjectEdit->text();
    smtpcfg.username = UsernameEdit->text();
    smtpcfg.pass = PasswordEdit->text();
    smtpcfg.authtype = AuthComboBox->currentIndex();
    smtpcfg.ssltype = SmtpSslModeCombobox->currentIndex();
    smtpcfg.bodyheader = memoText(BodyHeaderMemo);
    // Saved before accept(), so the settings are already written when the opener learns that the
    // dialog was accepted.
    savesmtpcfg();
    accept();
}

void Tfm_mailcfg::Button5Click()
{
    // The typed values are just left behind: smtpcfg is written nowhere but in Button6Click.
    reject();
}

// Resets the form only; the stored settings stay until "Zapisz i zamknij". The cleared form cannot
// be saved as it stands, since the empty host is already refused.
void Tfm_mailcfg::Button4Click()
{
    for (QLineEdit* e : {HostEdit, FromEdit, FromDscEdit, UsernameEdit, PasswordEdit})
        e->clear();
    PortEdit->setText(QStringLiteral("0"));
    SubjectEdit->setText(kDefaultSubject);
    // Authentication gets a usable default, while the SSL list on the next line is left without a
    // choice, so the user has to decide on it.
    AuthComboBox->setCurrentIndex(kAutoSelectIndex);
    SmtpSslModeCombobox->setCurrentIndex(-1);
    // The seven lines, each with its line break, and one empty line after them.
    BodyHeaderMemo->setPlainText(kDefaultHeaderLines.join(QLatin1Char('\n')) + QStringLiteral("\n\n"));
}

void Tfm_mailcfg::BtnTestConnectionClick()
{
    connectiontest();
}

// Asks for less than saving does: the sender, the subject and the texts of host, login and
// password are not checked, so a half-filled form can be tried and the failure shows up in the
// test's result.
void Tfm_mailcfg::connectiontest()
{
    // Without these the exchange has no path to follow; say which one is missing.
    if (AuthComboBox->currentIndex() < 0)
        return refuse(kNoAuthMsg, AuthComboBox);
    if (SmtpSslModeCombobox->currentIndex() < 0)
        return refuse(kNoSslMsg, SmtpSslModeCombobox);

    // The form as typed, not the stored settings.
    Tsmtpcfg typed;
    // Only what the connection itself needs is copied; the sender, subject and header keep their
    // initial values in this copy.
    typed.host = HostEdit->text();
    // A text that is no valid number, such as an empty one, gives 0 here.
    typed.port = PortEdit->text().toInt();
    typed.authtype = AuthComboBox->currentIndex();
    typed.ssltype = SmtpSslModeCombobox->currentIndex();
    typed.username = UsernameEdit->text();
    typed.pass = PasswordEdit->text();
    // The flag and the button are set before start(), so that a test ending at once finds the flag
    // set and enables the button again; set afterwards, the button would stay disabled.
    teststarted = true;
    BtnTestConnection->setEnabled(false);
    m_test->start(typed);
}

void Tfm_mailcfg::testFinished()
{
    // Only a test that is still awaited gets a message; a signal that arrives after the form has
    // given it up is ignored.
    if (!teststarted)
        return;
    // Cleared before the box is shown, so another finished signal meanwhile does not bring up a
    // second one.
    teststarted = false;
    // Success is the exact text "ok"; any other result counts as a failure and is shown with the
    // session's error text.
    if (m_test->result() == QStringLiteral("ok"))
        MojDBox(QStringLiteral("Test połączenia przebiegł prawidłowo."), QStringLiteral("Sukces!"), mtInformation,
                {mbOK}, mbOK);
    else
        MojDBox(QStringLiteral("Test się nie powiódł\r\n") + m_test->errorText(), QStringLiteral("Błąd"), mtError,
                {mbOK}, mbOK);
    // Enabled last, after the result has been shown, so a new test starts only once the old one is
    // dealt with.
    BtnTestConnection->setEnabled(true);
}

// Saving, cancelling and closing the window all pass through here, so no test goes on behind a
// closed form.
void Tfm_mailcfg::done(int result)
{
    m_test->abort();
    teststarted = false;
    // The same dialog object can be shown again, and testFinished no longer enables the button
    // once the flag is cleared.
    BtnTestConnection->setEnabled(true);
    QDialog::done(result);
}
