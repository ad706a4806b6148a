/*
 * Builds one password dialog for two jobs, chosen by the mode given to the constructor. The second
 * field exists only for a new password, and btn_okClick branches on the same mode before it reads
 * that field. The dialog is accepted only after the input passes the checks; otherwise refuse
 * shows a message and sends the user back to the field. The opener reads password() after
 * acceptance, while the dialog still exists.
 */
#include "mailboxes/ui/BackupPasswordDialog.h"

#include "mailboxes/MailboxBackup.h"
#include "store/Dialogs.h"
#include "ui/FormControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* passwordEdit(const QString& name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    // Masked echo also turns off QLineEdit's own copy and cut, which would still work from the
    // keyboard if only the context menu were removed.
    e->setEchoMode(QLineEdit::Password);
    // Nothing typed here may end up in the clipboard or another program.
    e->setContextMenuPolicy(Qt::NoContextMenu);
    return e;
}

} // namespace

BackupPasswordDialog::BackupPasswordDialog(QWidget* owner, Mode mode, const QString& mailboxName)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_mode(mode)
{
    setObjectName(QStringLiteral("BackupPasswordDialog"));
    setFormFont(this);
    const bool isNew = mode == NewPassword;
    setWindowTitle(isNew ? QStringLiteral("Skrytex - eksport skrzynki") : QStringLiteral("Skrytex - import skrzynki"));

    lbl_info = new QLabel(
        isNew ? QStringLiteral("Kopia skrzynki \"%1\" zawiera jej klucz prywatny. Plik zostanie zaszyfrowany "
                               "hasłem podanym poniżej; bez hasła nie da się go odczytać ani odzyskać.\n"
                               "Przechowuj hasło oddzielnie od pliku.")
                    .arg(mailboxName)
              : QStringLiteral("Podaj hasło, którym zaszyfrowano kopię skrzynki %1.").arg(mailboxName));
    lbl_info->setObjectName(QStringLiteral("lbl_info"));
    lbl_info->setWordWrap(true);

    ed_password = passwordEdit(QStringLiteral("ed_password"));
    lbl_password =
        new QLabel(isNew ? QStringLiteral("Hasło (co najmniej %1 znaków):").arg(MailboxBackup::MinimumPasswordLength)
                         : QStringLiteral("Hasło:"));
    lbl_password->setObjectName(QStringLiteral("lbl_password"));
    lbl_password->setBuddy(ed_password);

    auto* fields = new QGridLayout;
    fields->addWidget(lbl_password, 0, 0);
    fields->addWidget(ed_password, 0, 1);
    if (isNew) {
        ed_repeat = passwordEdit(QStringLiteral("ed_repeat"));
        lbl_repeat = new QLabel(QStringLiteral("Powtórz hasło:"));
        lbl_repeat->setObjectName(QStringLiteral("lbl_repeat"));
        lbl_repeat->setBuddy(ed_repeat);
        fields->addWidget(lbl_repeat, 1, 0);
        fields->addWidget(ed_repeat, 1, 1);
    }

    btn_ok =
        pictureButton(QStringLiteral("btn_ok"), isNew ? QStringLiteral("Zapisz kopię") : QStringLiteral("Importuj"),
                      isNew ? QStringLiteral(":/buttons/save") : QStringLiteral(":/buttons/keys"));
    // Enter in a password field is the natural way to finish here.
    btn_ok->setDefault(true);
    connect(btn_ok, &QPushButton::clicked, this, &BackupPasswordDialog::btn_okClick);
    btn_cancel =
        pictureButton(QStringLiteral("btn_cancel"), QStringLiteral("Anuluj"), QStringLiteral(":/buttons/cancel"));
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);

    // Installing this layout on the dialog makes the dialog the parent of the widgets added to it
    // or to its nested layouts, so the ones created without a parent are freed with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_info);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

// Returned exactly as typed: blanks at either end are part of the password.
QString BackupPasswordDialog::password() const
{
    return ed_password->text();
}

// Focus is set after the message box has closed, and the selection lets the next keystroke replace
// the rejected text. Returning void allows the callers to write "return refuse(...)".
void BackupPasswordDialog::refuse(const QString& message, QLineEdit* field)
{
    MojDBox(message, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
    field->setFocus();
    field->selectAll();
}

void BackupPasswordDialog::btn_okClick()
{
    const QString text = ed_password->text();
    if (m_mode == ExistingPassword) {
        // No minimum length here: a file has to be opened with whatever password sealed it, and
        // seal itself sets no minimum. Whether the password is right shows only when the file is
        // opened.
        if (text.isEmpty())
            return refuse(QStringLiteral("Podaj hasło kopii skrzynki."), ed_password);
        return accept();
    }
    // The length is counted in UTF-16 units: 11 plain letters are refused and 12 pass.
    if (text.size() < MailboxBackup::MinimumPasswordLength)
        return refuse(
            QStringLiteral("Hasło musi mieć co najmniej %1 znaków.").arg(MailboxBackup::MinimumPasswordLength),
            ed_password);
    if (ed_repeat->text() != text)
        return refuse(QStringLiteral("Hasła w obu polach różnią się. Wpisz to samo hasło dwa razy."), ed_repeat);
    accept();
}
