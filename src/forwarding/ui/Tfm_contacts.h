#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// The address book (table contacts): a list of named addresses with an edit panel for adding
// and changing them. Opened to browse from the main window's toolbar (contact_target 0), or
// to pick from the recipients dialog (contact_target 1 for To, 2 for CC), where "Wybierz
// kontakt" or a double click appends the contact to contact_buffer and closes the window.
// The mode is taken from contact_target each time the window is shown and kept until it
// is shown again.
class Tfm_contacts : public QDialog
{
    Q_OBJECT
public:
    explicit Tfm_contacts(QWidget* AOwner);
    ~Tfm_contacts() override;

    // Columns of sg1.
    enum Column
    {
        ColName = 0,
        ColEmail = 1,
        ColId = 2 // hidden
    };

    QTableWidget* sg1 = nullptr;
    QPushButton* BitBtn3 = nullptr; // "Nowy"
    QPushButton* BitBtn5 = nullptr; // "Edytuj"
    QPushButton* BitBtn4 = nullptr; // "Usuń"
    QPushButton* BitBtn6 = nullptr; // "Wybierz kontakt"
    QWidget* Panel1 = nullptr;      // the edit panel
    QLabel* led1Label = nullptr;
    QLineEdit* led1 = nullptr; // "Nazwa:"
    QLabel* led2Label = nullptr;
    QLineEdit* led2 = nullptr;      // "e-mail:"
    QPushButton* BitBtn1 = nullptr; // "Dodaj" or "Zapisz"
    QPushButton* BitBtn2 = nullptr; // "Anuluj"

    // 0 no edit, 1 adding a new contact, 2 editing the selected one.
    int editmode = 0;
    // The mode of this showing: 0 browse, 1 pick for To, 2 pick for CC.
    int pickTarget() const { return m_target; }

    void refreshsg();
    void addcontacttovar();
    void sg1DblClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();

    // A column's width for its texts: the widest (header included, in its own font) plus
    // 16 pixels, at least 10 + 16.
    int contentWidth(int col) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildButtonRow();
    QWidget* buildEditPanel();
    void FormCreate();
    void FormShow();
    // The selected row's contact id, or nothing for the empty row or no selection.
    bool selectedId(qint64* id) const;
    QString selectedText(int col) const;

    int m_target = 0;
    // The contact that "Edytuj" opened: "Zapisz" saves into it, whichever row is selected then.
    qint64 m_editedId = -1;
};
