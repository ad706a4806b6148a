#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class Tfm_contacts;

// The recipients dialog of a forward: the To and CC texts, checked when the user presses
// "Wyślij", and afterwards the run's progress. It stays open while the run goes on (the
// texts are read for every message, so they may still be changed) and is closed by its
// opener at the end.
//
// sendmail_result goes from 0 to 1 when "Wyślij" is accepted (sendAccepted), or to 2 when the
// dialog is closed first (cancelled); a close after "Wyślij" leaves it at 1.
class Tfm_sendmail : public QDialog
{
    Q_OBJECT
public:
    explicit Tfm_sendmail(QWidget* AOwner);
    ~Tfm_sendmail() override;

    QLabel* Label1 = nullptr;
    QLineEdit* emailtoedit = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* cctoedit = nullptr;
    QToolButton* BitBtn1 = nullptr; // pick for To
    QToolButton* BitBtn2 = nullptr; // pick for CC
    QToolButton* BitBtn3 = nullptr; // empty To
    QToolButton* BitBtn4 = nullptr; // empty CC
    QPushButton* BitBtn5 = nullptr; // "Wyślij"
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel = nullptr; // the status bar's one panel
    // The address book the two pick buttons open.
    Tfm_contacts* fm_contacts = nullptr;

    void setStatusText(const QString& text);
    QString statusText() const;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();

    // A picked text without the separators a pick leaves at its ends (';', ' ', ',').
    static QString trimSeparators(const QString& text);

Q_SIGNALS:
    void sendAccepted();
    void cancelled();

public:
    // Closing by any road (the close box, Escape, the opener) passes here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void pick(QLineEdit* edit, int target);
    // Shows a refusal and puts the focus on the edit to correct.
    void refuse(const QString& message, QLineEdit* edit);

    bool m_shown = false;
};
