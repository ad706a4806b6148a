#pragma once

#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
struct CsrSubject;

// The mailbox editor: name, e-Delivery address, system name, key material and default
// forwarding recipients of one mailbox. The opener sets indexno (-1 for a new mailbox)
// before showing it modally; mboxes changes only when the user saves.
class TForm1 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* AOwner);

    qint32 indexno = -1;

    QLabel* Label13 = nullptr;
    QLineEdit* Edit10 = nullptr; // name
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr; // e-Delivery address
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr; // system name
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit3 = nullptr; // country
    QLabel* Label7 = nullptr;
    QLineEdit* Edit4 = nullptr; // province
    QLabel* Label8 = nullptr;
    QLineEdit* Edit5 = nullptr; // locality
    QLabel* Label9 = nullptr;
    QLineEdit* Edit6 = nullptr; // organisation
    QLabel* Label10 = nullptr;
    QLineEdit* Edit7 = nullptr; // department
    QLabel* Label11 = nullptr;
    QLineEdit* Edit8 = nullptr; // e-mail
    QLabel* Label12 = nullptr;
    QLineEdit* Edit9 = nullptr; // domain
    QPushButton* BitBtn5 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // private key
    QLabel* Label4 = nullptr;
    QPlainTextEdit* Memo2 = nullptr; // public key
    QLabel* Label5 = nullptr;
    QPlainTextEdit* Memo3 = nullptr; // request
    QPushButton* BitBtn4 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Edit11 = nullptr; // default To
    QLabel* Label15 = nullptr;
    QLineEdit* Edit12 = nullptr; // default Cc
    QPushButton* BitBtn2 = nullptr;
    QToolButton* sb_pomoc = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    void BitBtn5Click(); // generate keys and request
    void BitBtn4Click(); // export the request
    void BitBtn3Click(); // validate, store, close
    void BitBtn2Click(); // clear the form
    void BitBtn1Click(); // cancel
    void sb_pomocClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Escape closes the window, but asks first while the memos hold keys generated here and
    // not saved yet.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    QWidget* buildKeyGroup();
    QWidget* buildRecipientGroup();
    QWidget* buildButtonRow();
    void FormShow();
    void Edit3Edited(const QString& text);
    QString askCsrFileName();
    CsrSubject csrSubject() const;
    QLineEdit* subjectEdit(const QString& field) const;
    // Shows a validation error and moves the focus to the field to correct.
    void refuse(const QString& message, QWidget* field);

    bool m_shown = false;
    bool m_unsavedKeys = false; // the memos hold keys generated here that were not saved
};
