#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password of a mailbox backup: a new one, typed twice and long enough, for an
// export; the existing one for an import. The password stays in this window until the
// opener has taken it.
class BackupPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    enum Mode
    {
        NewPassword,
        ExistingPassword
    };
    BackupPasswordDialog(QWidget* owner, Mode mode, const QString& mailboxName);

    QString password() const;

    QLabel* lbl_info = nullptr;
    QLabel* lbl_password = nullptr;
    QLineEdit* ed_password = nullptr;
    QLabel* lbl_repeat = nullptr;
    QLineEdit* ed_repeat = nullptr; // NewPassword only
    QPushButton* btn_ok = nullptr;
    QPushButton* btn_cancel = nullptr;

    void btn_okClick();

private:
    void refuse(const QString& message, QLineEdit* field);

    Mode m_mode;
};
