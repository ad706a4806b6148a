/*
 * Lists the contacts in a table and moves one at a time between the table, the edit panel and the
 * database. "Nowy" and "Edytuj" set editmode and fill the panel, BitBtn1Click stores the panel's
 * texts by that mode, and refreshsg reads the whole book again after an add, an update or a
 * removal. When the window was opened to pick, the selected contact is appended as text to the
 * shared contact_buffer and the window closes. The opener has to set contact_target before showing
 * the window, because FormShow copies it then.
 */
#include "forwarding/ui/Tfm_contacts.h"

#include "store/AddressBook.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/Dialogs.h"
#include "store/Routines.h"
#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 24;

// Makes a new object over the open database for each use. A closed database ends in an exception
// here, before the null pointer could be dereferenced.
AddressBook addressBook()
{
    if (!f1)
        throw AppError(QStringLiteral("The main database is not open"));
    return AddressBook(*f1);
}

// Without the editable flag a text can be selected but not typed over; changes go through the edit
// panel. The table takes ownership of the item when it is set.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

Tfm_contacts::Tfm_contacts(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fm_contacts"));
    setWindowTitle(QStringLiteral("Książka adresowa"));
    setFormFont(this);

    // One row from the start, the same minimum that refreshsg keeps for an empty book.
    sg1 = new QTableWidget(1, 3);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setAccessibleName(QStringLiteral("Kontakty"));
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->verticalHeader()->hide();
    sg1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    sg1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg1->horizontalHeader()->setStretchLastSection(false);
    // The columns are sized to their texts, however short.
    sg1->horizontalHeader()->setMinimumSectionSize(10);
    QFont headerFont = sg1->horizontalHeader()->font();
    headerFont.setPixelSize(15);
    headerFont.setBold(true);
    sg1->horizontalHeader()->setFont(headerFont);
    sg1->setCornerButtonEnabled(false);
    connect(sg1, &QTableWidget::cellDoubleClicked, this, &Tfm_contacts::sg1DblClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sg1, 1);
    layout->addWidget(buildButtonRow());
    layout->addWidget(buildEditPanel());
    resize(611, 456);
    // Comes after resize(), so the window already has its size when it is centred.
    FormCreate();
}

Tfm_contacts::~Tfm_contacts() = default;

QWidget* Tfm_contacts::buildButtonRow()
{
    BitBtn3 = pictureButton(QStringLiteral("BitBtn3"), QStringLiteral("Nowy"), QStringLiteral(":/buttons/new"));
    BitBtn5 = pictureButton(QStringLiteral("BitBtn5"), QStringLiteral("Edytuj"), QStringLiteral(":/buttons/edit"));
    BitBtn4 = pictureButton(QStringLiteral("BitBtn4"), QStringLiteral("Usuń"), QStringLiteral(":/buttons/delete"));
    BitBtn6 = pictureButton(QStringLiteral("BitBtn6"), QStringLiteral("Wybierz kontakt"),
                            QStringLiteral(":/toolbar/forward2"));
    connect(BitBtn3, &QPushButton::clicked, this, &Tfm_contacts::BitBtn3Click);
    connect(BitBtn5, &QPushButton::clicked, this, &Tfm_contacts::BitBtn5Click);
    connect(BitBtn4, &QPushButton::clicked, this, &Tfm_contacts::BitBtn4Click);
    connect(BitBtn6, &QPushButton::clicked, this, &Tfm_contacts::BitBtn6Click);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BitBtn3);
    layout->addWidget(BitBtn5);
    layout->addWidget(BitBtn4);
    layout->addStretch(1);
    layout->addWidget(BitBtn6);
    return row;
}

QWidget* Tfm_contacts::buildEditPanel()
{
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    led1 = new QLineEdit;
    led1->setObjectName(QStringLiteral("led1"));
    led1Label = new QLabel(QStringLiteral("Nazwa:"));
    led1Label->setBuddy(led1);
    led2 = new QLineEdit;
    led2->setObjectName(QStringLiteral("led2"));
    led2Label = new QLabel(QStringLiteral("e-mail:"));
    led2Label->setBuddy(led2);
    BitBtn1 = pictureButton(QStringLiteral("BitBtn1"), QStringLiteral("Zapisz"), QStringLiteral(":/buttons/save"));
    BitBtn2 = pictureButton(QStringLiteral("BitBtn2"), QStringLiteral("Anuluj"), QStringLiteral(":/buttons/cancel"));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfm_contacts::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfm_contacts::BitBtn2Click);

    auto* fields = new QVBoxLayout;
    fields->addWidget(led1Label);
    fields->addWidget(led1);
    fields->addWidget(led2Label);
    fields->addWidget(led2);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QHBoxLayout(Panel1);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);
    // Hidden until "Nowy" or "Edytuj" opens it; keyPressEvent takes its visibility as the sign
    // that an edit is under way.
    Panel1->hide();
    return Panel1;
}

void Tfm_contacts::FormCreate()
{
    centreOnMonitor(this);
}

void Tfm_contacts::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on each show event, so the mode is taken again and the book read again whenever the
    // window reappears.
    FormShow();
}

void Tfm_contacts::FormShow()
{
    // A private copy: contact_target is shared, and another opener may change it while this window
    // is still on the screen.
    m_target = contact_target;
    BitBtn6->setVisible(m_target == 1 || m_target == 2);
    setMinimumHeight(400);
    // The width is frozen at its present value; only the height can be changed, from 400 upwards.
    setFixedWidth(width());
    // The labels must be in place before refreshsg, since contentWidth measures them along with
    // the cells.
    sg1->setHorizontalHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("Email"), QStringLiteral("id")});
    sg1->setColumnHidden(ColId, true);
    refreshsg();
}

void Tfm_contacts::keyPressEvent(QKeyEvent* event)
{
    // Escape answers "Anuluj" while a contact is being edited; otherwise it closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && Panel1->isVisible()) {
        // The key is not passed on, because QDialog would take Escape as a reject and close the
        // whole window.
        BitBtn2Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A widest text of 100 pixels gives a column of 116; one of 4 pixels is raised to 10 first and
// gives 26.
int Tfm_contacts::contentWidth(int col) const
{
    const QFontMetrics header(sg1->horizontalHeader()->font());
    int widest =
        header.horizontalAdvance(sg1->horizontalHeaderItem(col) ? sg1->horizontalHeaderItem(col)->text() : QString());
    for (int row = 0; row < sg1->rowCount(); ++row) {
        // Cells without an item are skipped. An item with no font of its own is drawn in the
        // table's font, so it is measured in that one and not in the default font that
        // item->font() would return.
        if (const QTableWidgetItem* item = sg1->item(row, col))
            widest = qMax(widest, QFontMetrics(item->data(Qt::FontRole).isValid() ? item->font() : sg1->font())
                                      .horizontalAdvance(item->text()));
    }
    return qMax(10, widest) + 16;
}

void Tfm_contacts::refreshsg()
{
    Panel1->hide();
    // It is the row number that is kept, not the contact. With nothing selected currentRow() is
    // -1, which becomes row 0.
    const int keptRow = qMax(0, sg1->currentRow());
    const QList<TContact> contacts = addressBook().contacts();
    sg1->clearContents();
    // An empty book still shows one row, but without items, so selectedId finds no id in it and
    // the commands that need a contact do nothing.
    sg1->setRowCount(qMax(1, int(contacts.size())));
    for (int i = 0; i < contacts.size(); ++i) {
        sg1->setItem(i, ColName, cell(contacts.at(i).name));
        sg1->setItem(i, ColEmail, cell(contacts.at(i).email));
        sg1->setItem(i, ColId, cell(QString::number(contacts.at(i).id)));
    }
    for (int col : {ColName, ColEmail})
        sg1->setColumnWidth(col, contentWidth(col));
    // Limited to the last row: after the last of five contacts is removed, the kept row 4 becomes
    // min(4, 3) = 3.
    sg1->selectRow(qMin(keptRow, sg1->rowCount() - 1));
}

// No current row and a cell without an item both give an empty string, so callers need no check of
// their own.
QString Tfm_contacts::selectedText(int col) const
{
    const int row = sg1->currentRow();
    const QTableWidgetItem* item = row >= 0 ? sg1->item(row, col) : nullptr;
    return item ? item->text() : QString();
}

bool Tfm_contacts::selectedId(qint64* id) const
{
    // An empty text is no number: ok stays false and the id becomes 0, so the caller must go by
    // the return value and not by the id.
    bool ok = false;
    *id = selectedText(ColId).toLongLong(&ok);
    return ok;
}

void Tfm_contacts::BitBtn3Click()
{
    // Mode 1 makes BitBtn1Click add a record; it does not look at m_editedId then.
    editmode = 1;
    led1->clear();
    led2->clear();
    Panel1->show();
    BitBtn1->setText(QStringLiteral("Dodaj"));
    led1->setFocus(Qt::OtherFocusReason);
}

void Tfm_contacts::BitBtn5Click()
{
    qint64 id = 0;
    // On a row without a contact nothing happens, and the panel stays as it was.
    if (!selectedId(&id))
        return;
    editmode = 2;
    m_editedId = id;
    led1->setText(selectedText(ColName));
    led2->setText(selectedText(ColEmail));
    Panel1->show();
    BitBtn1->setText(QStringLiteral("Zapisz"));
    led1->setFocus(Qt::OtherFocusReason);
}

void Tfm_contacts::BitBtn4Click()
{
    // The id is taken before the question and used for the removal afterwards, so the contact
    // removed is the one the question named.
    qint64 id = 0;
    if (!selectedId(&id))
        return;
    const QString question = QStringLiteral("Czy na pewno chcesz usunąć poniższy email?\r\n\r\n") +
                             selectedText(ColName) + QStringLiteral("\r\n") + selectedText(ColEmail);
    // Any answer other than mrYes leaves the contact in place.
    if (MojDBox(question, QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    addressBook().remove(id);
    refreshsg();
}

void Tfm_contacts::BitBtn2Click()
{
    led1->clear();
    led2->clear();
    Panel1->hide();
    editmode = 0;
    // -1 stands for no contact; BitBtn1Click updates only when the value is 0 or more.
    m_editedId = -1;
}

void Tfm_contacts::BitBtn6Click()
{
    addcontacttovar();
}

void Tfm_contacts::sg1DblClick()
{
    // A double click picks when the window was opened for picking, and otherwise opens the contact
    // for editing.
    if (m_target > 0)
        addcontacttovar();
    else
        BitBtn5Click();
}

void Tfm_contacts::BitBtn1Click()
{
    // Stored as the user sees them, without the spaces around.
    led1->setText(contactname(led1->text()).trimmed());
    // The trimmed texts are put back into the fields before the check, so what is checked, shown
    // and stored is the same.
    led2->setText(led2->text().trimmed());
    if (!isvalidemail(led2->text())) {
        MojDBox(QStringLiteral("Błędny adres email"), QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
        led2->setFocus(Qt::OtherFocusReason);
        // The panel stays open with the texts in it, and nothing has been stored yet.
        return;
    }
    // In mode 0 neither branch applies and nothing is written. After a successful add or update
    // refreshsg closes the panel.
    if (editmode == 1) {
        addressBook().add(led1->text(), led2->text());
        refreshsg();
    } else if (editmode == 2 && m_editedId >= 0) {
        addressBook().update(m_editedId, led1->text(), led2->text());
        refreshsg();
    }
}

void Tfm_contacts::addcontacttovar()
{
    // Each pick brings its own leading separator: name N with address A adds ", N <A>", and a
    // second pick in a later showing is added behind it. Whatever the buffer held before is kept.
    if (m_target > 0) {
        // Nothing to add from the empty row of an empty book.
        qint64 id = 0;
        if (selectedId(&id))
            contact_buffer += QStringLiteral(", ") + selectedText(ColName) + QStringLiteral(" <") +
                              selectedText(ColEmail) + QLatin1Char('>');
    }
    // Closes in any case, even when the row had no contact to add.
    close();
}
