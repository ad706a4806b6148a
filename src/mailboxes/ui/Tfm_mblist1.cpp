/*
 * Shows the mailboxes held in mboxes as a grid and starts editing, adding, deleting, exporting and
 * importing from there. The list is shared state: a handler has it changed by the editor or the
 * store routines, then calls fillgrid, which builds the rows anew so that table row i keeps
 * matching mboxes.at(i). Handlers that act on the current row take it from currentGridRow, which
 * counts from 1, and subtract 1 for the mailbox index. The list is loaded on the first show, not
 * in the constructor.
 */
#include "mailboxes/ui/Tfm_mblist1.h"

#include "mailboxes/MailboxBackup.h"
#include "mailboxes/ui/BackupPasswordDialog.h"
#include "mailboxes/ui/TForm1.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/Routines.h"
#include "ui/DocumentationPage.h"
#include "ui/FileDialogs.h"
#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kNumberWidth = 50;
constexpr int kPanel1Height = 54;

} // namespace

Tfm_mblist1::Tfm_mblist1(QWidget* AOwner)
    : QDialog(AOwner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fm_mblist1"));
    setFormFont(this);
    buildControls();
    DocumentationPage::bindHelpKey(this);
    setMinimumSize(510, 200);
    resize(508, 304);
}

void Tfm_mblist1::buildControls()
{
    // Both panels start without a parent; adding them to the dialog's layout at the end of this
    // method gives them one, and with it an owner.
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    sg1 = new QTableWidget(1, 4, Panel2);
    sg1->setObjectName(QStringLiteral("sg1"));
    // The grid has no caption of its own for a screen reader to speak.
    sg1->setAccessibleName(QStringLiteral("Lista skrzynek"));
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    // With cell editing off, a double click is free to open the mailbox editor.
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setShowGrid(true);
    sg1->setAlternatingRowColors(false);
    sg1->verticalHeader()->hide();
    sg1->horizontalHeader()->setStretchLastSection(false);
    sg1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg1->setColumnHidden(1, true);
    // Without this filter the columns would keep their widths when the window is resized;
    // eventFilter calls resizegrid from it.
    sg1->installEventFilter(this);
    // The column is dropped, so a double click on any cell of a row stands for its mailbox.
    connect(sg1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { sg1DblClick(row); });
    auto* gridLayout = new QVBoxLayout(Panel2);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(sg1);

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanel1Height);
    sb_pomoc = speedButton(QStringLiteral("sb_pomoc"), QStringLiteral(":/buttons/help"),
                           QStringLiteral("Otwórz dokumentację programu (F1)"));
    connect(sb_pomoc, &QToolButton::clicked, this, &Tfm_mblist1::sb_pomocClick);
    BitBtn1 = pictureButton(QStringLiteral("BitBtn1"), QStringLiteral("Edytuj"), QStringLiteral(":/buttons/edit"));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfm_mblist1::BitBtn1Click);
    BitBtn3 =
        pictureButton(QStringLiteral("BitBtn3"), QStringLiteral("Nowa skrzynka"), QStringLiteral(":/buttons/new"));
    connect(BitBtn3, &QPushButton::clicked, this, &Tfm_mblist1::BitBtn3Click);
    BitBtn4 =
        pictureButton(QStringLiteral("BitBtn4"), QStringLiteral("Usuń skrzynkę"), QStringLiteral(":/buttons/delete"));
    connect(BitBtn4, &QPushButton::clicked, this, &Tfm_mblist1::BitBtn4Click);
    BitBtn2 = pictureButton(QStringLiteral("BitBtn2"), QStringLiteral("Zamknij"), QStringLiteral(":/buttons/close"));
    connect(BitBtn2, &QPushButton::clicked, this, &Tfm_mblist1::BitBtn2Click);
    // The copies go beside the help button, without pictures: with them the row would no
    // longer fit the window's 650 pixels.
    btn_export = pictureButton(QStringLiteral("btn_export"), QStringLiteral("Eksportuj…"), QString());
    btn_export->setToolTip(QStringLiteral("Zapisz wybraną skrzynkę z jej kluczami w pliku chronionym hasłem"));
    connect(btn_export, &QPushButton::clicked, this, &Tfm_mblist1::btn_exportClick);
    btn_import = pictureButton(QStringLiteral("btn_import"), QStringLiteral("Importuj…"), QString());
    btn_import->setToolTip(QStringLiteral("Dodaj skrzynkę z pliku kopii"));
    connect(btn_import, &QPushButton::clicked, this, &Tfm_mblist1::btn_importClick);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->addWidget(sb_pomoc);
    buttons->addWidget(btn_export);
    buttons->addWidget(btn_import);
    buttons->addStretch(1);
    for (QPushButton* b : {BitBtn1, BitBtn3, BitBtn4, BitBtn2})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch factor gives all spare height to the grid, while the button panel keeps its
    // fixed one.
    layout->addWidget(Panel2, 1);
    layout->addWidget(Panel1);
}

void Tfm_mblist1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event. The flag keeps FormShow to
    // the first, so a later show does not reset the size and position.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tfm_mblist1::FormShow()
{
    setWindowTitle(QStringLiteral("Skrytex - lista skrzynek"));
    // The width is set before centring, so that the window is placed by its final size. Likewise
    // loadconfig has to come before fillgrid, which reads mboxes.
    resize(650, height());
    centreOnMonitor(this);
    sg1->setHorizontalHeaderLabels({QString(), QString(), QStringLiteral("Nazwa"), QStringLiteral("Adres e-skrzynki")});
    resizegrid();
    loadconfig();
    fillgrid();
}

bool Tfm_mblist1::eventFilter(QObject* watched, QEvent* event)
{
    // The grid follows the window's width through the layout; its columns follow the grid.
    if (watched == sg1 && event->type() == QEvent::Resize)
        resizegrid();
    // The event is passed on, not swallowed, so the grid still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void Tfm_mblist1::resizegrid()
{
    // The 60 pixels are the number column's 50 and 10 to spare. A grid 650 wide gives (650 - 60) /
    // 2 = 295 for the name and for the address, 640 in all.
    const int share = (sg1->width() - 60) / 2;
    sg1->setColumnWidth(0, kNumberWidth);
    sg1->setColumnHidden(1, true);
    sg1->setColumnWidth(2, share);
    sg1->setColumnWidth(3, share);
}

void Tfm_mblist1::fillgrid()
{
    // Read before the row count changes, because removing rows can move the current one.
    const int previous = sg1->currentRow();
    sg1->clearContents();
    if (mboxes.isEmpty()) {
        // An empty list still shows one row, without items. Its cells read as empty text, by which
        // the edit and export handlers know that there is no mailbox behind it.
        sg1->setRowCount(1);
    } else {
        sg1->setRowCount(int(mboxes.size()));
        for (int i = 0; i < mboxes.size(); ++i) {
            sg1->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
            sg1->setItem(i, 2, new QTableWidgetItem(mboxes.at(i).name));
            sg1->setItem(i, 3, new QTableWidgetItem(mboxes.at(i).address));
        }
    }
    // A grid always has a current data row; it stays where it was as far as the rows allow.
    sg1->setCurrentCell(qBound(0, previous, sg1->rowCount() - 1), 2);
}

// Table row 0 gives 1, and no current row (-1) gives 0, the number of the header. A caller must
// therefore rule out 0 before it subtracts 1.
int Tfm_mblist1::currentGridRow() const
{
    return sg1->currentRow() + 1;
}

// Takes the numbering of currentGridRow: 0 reads the column header, r reads table row r - 1. A
// cell without an item gives an empty string, so callers need no null check.
QString Tfm_mblist1::cellText(int gridRow, int column) const
{
    if (gridRow == 0) {
        const QTableWidgetItem* header = sg1->horizontalHeaderItem(column);
        return header ? header->text() : QString();
    }
    const QTableWidgetItem* item = sg1->item(gridRow - 1, column);
    return item ? item->text() : QString();
}

void Tfm_mblist1::openeditor(int index)
{
    TForm1 editor(this);
    // Set before exec, since the editor learns from indexno which mailbox it is for. exec returns
    // once the editor has closed, so callers can refresh the grid straight after.
    editor.indexno = index;
    editor.exec();
}

void Tfm_mblist1::BitBtn1Click()
{
    const int row = currentGridRow();
    // The row test is needed beside the address test: for row 0 cellText returns the header's
    // caption, which is not empty.
    if (row > 0 && !trimControl(cellText(row, 3)).isEmpty()) {
        openeditor(row - 1);
        loadconfig();
        fillgrid();
    }
}

void Tfm_mblist1::sg1DblClick(int row)
{
    // The blank row of an empty list is row 0 with size 0, so it is turned away here.
    if (row < 0 || row >= mboxes.size())
        return;
    openeditor(row);
    loadconfig();
    fillgrid();
}

void Tfm_mblist1::BitBtn3Click()
{
    openeditor(-1);
    fillgrid();
}

void Tfm_mblist1::BitBtn4Click()
{
    const int row = currentGridRow();
    const QString question =
        QStringLiteral("Czy na pewno chcesz usunąć skrzynkę \"") + cellText(row, 2) + QStringLiteral("\"?");
    // No is the default button, and any answer but Yes leaves the list as it was.
    if (MojDBox(question, QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    removembox(row - 1);
    savemboxes();
    fillgrid();
}

void Tfm_mblist1::BitBtn2Click()
{
    close();
}

void Tfm_mblist1::sb_pomocClick()
{
    DocumentationPage::open();
}

void Tfm_mblist1::showError(const QString& message)
{
    MojDBox(message, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
}

QString Tfm_mblist1::askBackupSaveName(const QString& suggested)
{
    return askSaveFileName(this, {QStringLiteral("Eksportuj skrzynkę do pliku kopii"),
                                  QStringLiteral("SaveDialog1"),
                                  {QStringLiteral("Kopie skrzynek Skrytex (*.%1)").arg(MailboxBackup::fileSuffix()),
                                   QStringLiteral("All Files (*)")},
                                  MailboxBackup::fileSuffix(),
                                  suggested});
}

QString Tfm_mblist1::askBackupOpenName()
{
    return askOpenFileName(this, {QStringLiteral("Importuj skrzynkę z pliku kopii"),
                                  QStringLiteral("OpenDialog1"),
                                  {QStringLiteral("Kopie skrzynek Skrytex (*.%1)").arg(MailboxBackup::fileSuffix()),
                                   QStringLiteral("All Files (*)")},
                                  QString(),
                                  QString()});
}

void Tfm_mblist1::btn_exportClick()
{
    const int row = currentGridRow();
    if (row <= 0 || row > mboxes.size() || trimControl(cellText(row, 3)).isEmpty())
        return;
    // A copy, so what is written does not depend on mboxes while the two dialogs below are open.
    const TSkrzynka mailbox = mboxes.at(row - 1);
    BackupPasswordDialog ask(this, BackupPasswordDialog::NewPassword, mailbox.name);
    if (ask.exec() != QDialog::Accepted)
        return;
    // The mailbox name goes through safefilename first, as it is free text and only suggests a
    // file name. Cancelling here, as in the password dialog, ends the export with nothing written.
    const QString fileName = askBackupSaveName(safefilename(mailbox.name, QLatin1Char('_')) + QLatin1Char('.') +
                                               MailboxBackup::fileSuffix());
    if (fileName.isEmpty())
        return;
    try {
        MailboxBackup::writeFile(fileName, mailbox, ask.password());
    } catch (const AppError& e) {
        return showError(e.message());
    }
    // Both values go into one arg call, which replaces the markers in a single pass; a mailbox
    // name that itself contains %2 is shown unchanged.
    MojDBox(QStringLiteral("Kopię skrzynki \"%1\" zapisano w pliku:\r\n%2\r\n\r\nPrzechowuj plik i hasło "
                           "oddzielnie: kto ma oba, może korzystać ze skrzynki.")
                .arg(mailbox.name, QDir::toNativeSeparators(fileName)),
            QStringLiteral("Informacja"), mtInformation, {mbOK}, mbOK);
}

void Tfm_mblist1::btn_importClick()
{
    const QString fileName = askBackupOpenName();
    if (fileName.isEmpty())
        return;
    // Declared outside the try block because the steps after it need the result. Until store is
    // called, a cancelled dialog or an AppError leaves mboxes untouched.
    TSkrzynka mailbox;
    try {
        // A foreign or newer file is told before a password is asked for.
        const QByteArray file = MailboxBackup::readFile(fileName);
        MailboxBackup::checkHeader(file);
        BackupPasswordDialog ask(this, BackupPasswordDialog::ExistingPassword,
                                 QStringLiteral("z pliku ") + QDir::toNativeSeparators(fileName));
        if (ask.exec() != QDialog::Accepted)
            return;
        mailbox = MailboxBackup::open(file, ask.password());
    } catch (const AppError& e) {
        return showError(e.message());
    }

    // A negative result means that no listed mailbox has this address, and the question is
    // skipped. Otherwise it is the index of the one to be replaced, and store receives it once the
    // user agrees.
    const int existing = MailboxBackup::indexOfAddress(mailbox.address);
    if (existing >= 0) {
        const QString question = QStringLiteral("Skrzynka o adresie %1 jest już na liście jako \"%2\".\r\n"
                                                "Czy zastąpić ją skrzynką \"%3\" z pliku kopii, razem z jej kluczami?")
                                     .arg(mailbox.address, mboxes.at(existing).name, mailbox.name);
        if (MojDBox(question, QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
            return;
    }
    const int index = MailboxBackup::store(mailbox, existing);
    // The rows are rebuilt first, because an added mailbox has no row to select until then.
    // fillgrid keeps the former current row, so the selection is moved to the imported mailbox
    // afterwards.
    fillgrid();
    sg1->setCurrentCell(index, 2);
}
