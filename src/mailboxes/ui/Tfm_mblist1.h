#pragma once

#include <QDialog>
#include <functional>

class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

// The list of configured mailboxes, from which they are added, edited and removed. Opened
// modally from the main menu and by the welcome flow.
class Tfm_mblist1 : public QDialog
{
    Q_OBJECT
public:
    explicit Tfm_mblist1(QWidget* AOwner);

    QWidget* Panel1 = nullptr; // buttons
    QWidget* Panel2 = nullptr; // grid
    QToolButton* sb_pomoc = nullptr;
    QPushButton* BitBtn1 = nullptr;    // Edytuj
    QPushButton* BitBtn3 = nullptr;    // Nowa skrzynka
    QPushButton* BitBtn4 = nullptr;    // Usuń skrzynkę
    QPushButton* BitBtn2 = nullptr;    // Zamknij
    QPushButton* btn_export = nullptr; // Eksportuj…
    QPushButton* btn_import = nullptr; // Importuj…
    // Row r of the table is row r + 1 of the original grid: the header row is the view's
    // header, so table row i shows mailbox i.
    QTableWidget* sg1 = nullptr;

    void resizegrid();
    void fillgrid();
    // Opens the editor for a mailbox (-1: a new one) and waits until it has closed.
    void openeditor(int index);

    void BitBtn1Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn2Click();
    void btn_exportClick(); // the current mailbox to a password-protected file
    void btn_importClick(); // a mailbox from such a file, added or in place of the same address
    void sb_pomocClick();
    void sg1DblClick(int row);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void FormShow();
    // The grid row that the original numbering gives the current row (0 is the header).
    int currentGridRow() const;
    QString cellText(int gridRow, int column) const;
    QString askBackupSaveName(const QString& suggested);
    QString askBackupOpenName();
    void showError(const QString& message);

    bool m_shown = false;
};
