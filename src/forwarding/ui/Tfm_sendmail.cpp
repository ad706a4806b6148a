/*
 * Collects the To and CC texts and settles, through the shared sendmail_result, whether the
 * forward goes ahead. The constructor builds and wires the controls, then FormCreate makes the
 * address book window and centres the dialog. The pick buttons pass a field's text to that window
 * and back through the shared contact_buffer, with contact_target naming the field. Accepting
 * "Wyślij" or closing first moves sendmail_result away from 0 and emits the matching signal.
 * Nothing in this code sets it back to 0, so it must be 0 before the dialog opens, or a close
 * emits no cancelled().
 */
#include "forwarding/ui/Tfm_sendmail.h"

#include "forwarding/ui/Tfm_contacts.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/Routines.h"
#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLineEdit* recipientsEdit(const QString& name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    // Clearing is the job of BitBtn3 and BitBtn4, which stand beside the fields.
    edit->setClearButtonEnabled(false);
    return edit;
}

} // namespace

Tfm_sendmail::Tfm_sendmail(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fm_sendmail"));
    setFormFont(this);

    emailtoedit = recipientsEdit(QStringLiteral("emailtoedit"));
    Label1 = new QLabel(QStringLiteral("Odbiorcy:"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(emailtoedit);
    cctoedit = recipientsEdit(QStringLiteral("cctoedit"));
    Label2 = new QLabel(QStringLiteral("Kopia do:"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setBuddy(cctoedit);
    BitBtn1 = speedButton(QStringLiteral("BitBtn1"), QStringLiteral(":/toolbar/Team"),
                          QStringLiteral("Dodaj odbiorcę z książki adresowej"));
    BitBtn2 = speedButton(QStringLiteral("BitBtn2"), QStringLiteral(":/toolbar/Team"),
                          QStringLiteral("Dodaj adresata kopii z książki adresowej"));
    BitBtn3 = speedButton(QStringLiteral("BitBtn3"), QStringLiteral(":/buttons/clear"),
                          QStringLiteral("Wyczyść pole odbiorców"));
    BitBtn4 =
        speedButton(QStringLiteral("BitBtn4"), QStringLiteral(":/buttons/clear"), QStringLiteral("Wyczyść pole kopii"));
    BitBtn5 = pictureButton(QStringLiteral("BitBtn5"), QStringLiteral("Wyślij"), QStringLiteral(":/toolbar/forward2"));
    // Return in a field sends, as in any mail program.
    BitBtn5->setDefault(true);
    for (QToolButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        b->setIconSize(QSize(20, 20));
    connect(BitBtn1, &QToolButton::clicked, this, &Tfm_sendmail::BitBtn1Click);
    connect(BitBtn2, &QToolButton::clicked, this, &Tfm_sendmail::BitBtn2Click);
    connect(BitBtn3, &QToolButton::clicked, this, &Tfm_sendmail::BitBtn3Click);
    connect(BitBtn4, &QToolButton::clicked, this, &Tfm_sendmail::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &Tfm_sendmail::BitBtn5Click);

    StatusBar1 = new QStatusBar;
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel = new QLabel;
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setAccessibleName(QStringLiteral("Postęp wysyłki"));
    StatusBar1->addWidget(StatusPanel, 1);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(emailtoedit, 0, 1);
    grid->addWidget(BitBtn1, 0, 2);
    grid->addWidget(BitBtn3, 0, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(cctoedit, 1, 1);
    grid->addWidget(BitBtn2, 1, 2);
    grid->addWidget(BitBtn4, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn5);
    // The controls were made without a parent. Once their layouts are nested in this one, which
    // belongs to the dialog, Qt makes them the dialog's children and deletes them with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 4);
    body->addLayout(grid);
    body->addStretch(1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);
    setFixedSize(522, 182);
    // Runs last, so the window already has its final size when it is centred.
    FormCreate();
}

Tfm_sendmail::~Tfm_sendmail() = default;

void Tfm_sendmail::FormCreate()
{
    // As a child of the dialog it is deleted with it, and one instance serves both pick buttons.
    fm_contacts = new Tfm_contacts(this);
    centreOnMonitor(this);
}

void Tfm_sendmail::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be hidden and shown again; the flag keeps FormShow to the first time.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tfm_sendmail::FormShow()
{
    setWindowTitle(QStringLiteral("Skrytex - wysyłanie wiadomości..."));
}

void Tfm_sendmail::done(int result)
{
    // Before the base call, so that sendmail_result is settled and cancelled() has gone out by the
    // time the dialog hides and exec() returns.
    FormClose();
    QDialog::done(result);
}

void Tfm_sendmail::FormClose()
{
    // 1 means the send was accepted, and closing must not turn that into a cancel; 2 means the
    // cancel was already reported, so a second close emits nothing.
    if (sendmail_result != 0)
        return;
    sendmail_result = 2;
    Q_EMIT cancelled();
}

void Tfm_sendmail::setStatusText(const QString& text)
{
    StatusPanel->setText(text);
    // A screen reader reads the progress itself, not only what the label is.
    StatusPanel->setAccessibleName(text.isEmpty() ? QStringLiteral("Postęp wysyłki")
                                                  : QStringLiteral("Postęp wysyłki: ") + text);
}

QString Tfm_sendmail::statusText() const
{
    return StatusPanel->text();
}

// Moves two indexes inwards over the separators and keeps what lies between, so separators inside
// the list stay. "; a, b; " has 8 characters: begin stops at 2, end at 6, and the result is "a,
// b". For a text of separators alone begin reaches end and the result is empty.
QString Tfm_sendmail::trimSeparators(const QString& text)
{
    static const QString separators = QStringLiteral("; ,");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && separators.contains(text.at(begin)))
        ++begin;
    while (end > begin && separators.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Lends the field's text to the address book and takes the result back. Target and buffer must be
// set before exec(), which returns only when that window closes. The buffer is written back
// however it was closed, so even an unchanged text comes back trimmed.
void Tfm_sendmail::pick(QLineEdit* edit, int target)
{
    contact_target = target;
    contact_buffer = edit->text();
    fm_contacts->exec();
    edit->setText(trimSeparators(contact_buffer));
}

void Tfm_sendmail::BitBtn1Click()
{
    pick(emailtoedit, 1);
}

void Tfm_sendmail::BitBtn2Click()
{
    pick(cctoedit, 2);
}

void Tfm_sendmail::BitBtn3Click()
{
    emailtoedit->clear();
}

void Tfm_sendmail::BitBtn4Click()
{
    cctoedit->clear();
}

void Tfm_sendmail::refuse(const QString& message, QLineEdit* edit)
{
    MojDBox(message, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
    edit->setFocus(Qt::OtherFocusReason);
}

// Checks in the order empty To, To syntax, CC syntax, and stops at the first refusal with
// sendmail_result untouched. CC has no check for emptiness of its own; isvalidemaillist alone
// decides on it.
void Tfm_sendmail::BitBtn5Click()
{
    if (trimControl(emailtoedit->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Odbiorca\" nie może być puste."), emailtoedit);
    if (!isvalidemaillist(emailtoedit->text()))
        return refuse(QStringLiteral("Niepoprawna składnia adresu email w polu \"Odbiorca\"."), emailtoedit);
    if (!isvalidemaillist(cctoedit->text()))
        return refuse(QStringLiteral("Niepoprawna składnia adresu email w polu \"Kopia dla\"."), cctoedit);
    // The dialog stays open during the run, so the button can be pressed again: the texts are then
    // checked anew, but no second sendAccepted() starts another run. The result is set before the
    // signal, so a close from within a slot does not count as a cancel.
    const bool first = sendmail_result != 1;
    sendmail_result = 1;
    if (first)
        Q_EMIT sendAccepted();
}
