#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SmtpSession;

// The SMTP settings window: server, account, authentication and TLS mode, sender, and the
// templates from which forwarded mail is built. Its opener shows it modally with exec();
// smtpcfg changes (and is stored) only when the user saves. "Testuj połączenie" tries the
// typed settings against the server in the background, its button disabled meanwhile.
class Tfm_mailcfg : public QDialog
{
    Q_OBJECT
public:
    explicit Tfm_mailcfg(QWidget* AOwner);
    ~Tfm_mailcfg() override;

    QLabel* HostLabel = nullptr;
    QLineEdit* HostEdit = nullptr;
    QLabel* PortLabel = nullptr;
    QLineEdit* PortEdit = nullptr;
    QLabel* UsernameLabel = nullptr;
    QLineEdit* UsernameEdit = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QLabel* AuthLabel = nullptr;
    QComboBox* AuthComboBox = nullptr;
    QLabel* SmtpSslModeLabel = nullptr;
    QComboBox* SmtpSslModeCombobox = nullptr;
    QPushButton* BtnTestConnection = nullptr;
    QLabel* FromLabel = nullptr;
    QLineEdit* FromEdit = nullptr;
    QLabel* FromDscLabel = nullptr;
    QLineEdit* FromDscEdit = nullptr;
    QLabel* SubjectLabel = nullptr;
    QLineEdit* SubjectEdit = nullptr;
    QLabel* BodyHeaderLabel = nullptr;
    QPlainTextEdit* BodyHeaderMemo = nullptr;
    QPlainTextEdit* Memo2 = nullptr; // help on the placeholders
    QPushButton* Button4 = nullptr;  // clear the form
    QPushButton* Button5 = nullptr;  // cancel
    QPushButton* Button6 = nullptr;  // save and close

    // A connection test is running.
    bool teststarted = false;
    // The test's exchange (its client's time-out can be set through it).
    SmtpSession& testSession() { return *m_test; }

    void Button6Click();
    void Button5Click();
    void Button4Click();
    void BtnTestConnectionClick();
    void connectiontest();

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window ends a running test without a word.
    void done(int result) override;

private:
    void buildControls();
    QWidget* buildButtonRow();
    void FormShow();
    void testFinished();
    // Shows a validation error and moves the focus to the field to correct.
    void refuse(const QString& message, QWidget* field);

    SmtpSession* m_test = nullptr;
    bool m_shown = false;
};
