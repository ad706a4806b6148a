/*
 * Shows the forwarding records of one message in a read-only table, below two fields with its
 * subject and sender. The opener fills the public data members first; the first show event copies
 * them into the controls, and done() empties them as the dialog ends. The two fields stand at
 * fixed positions outside any layout, so FormResize has to fit their width after each change of
 * size.
 */
#include "forwarding/ui/Tfm_fwd_history.h"

#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPanelHeight = 80;
// The labels start at 12 and are kEditLeft - 16 = 154 wide, so they end at 166, 4 pixels short of
// the edits.
constexpr int kEditLeft = 170;
// The edits end this far short of the window's width: kEditLeft + 16.
constexpr int kEditMargin = 186;

QLineEdit* readOnlyEdit(const QString& name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // Shown for reading, not a stop on the way through the window with Tab.
    edit->setFocusPolicy(Qt::ClickFocus);
    QPalette colours = edit->palette();
    // The background takes the button colour, so the field does not look like one to type in.
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    edit->setPalette(colours);
    return edit;
}

} // namespace

Tfm_fwd_history::Tfm_fwd_history(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fm_fwd_history"));
    setFormFont(this);

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeight);
    ed_subj = readOnlyEdit(QStringLiteral("ed_subj"));
    // Panel1 has no layout that would adopt its children, so the parent is set by hand and the
    // positions are given below.
    ed_subj->setParent(Panel1);
    Label1 = new QLabel(QStringLiteral("Temat wiadomości:"), Panel1);
    Label1->setBuddy(ed_subj);
    ed_from = readOnlyEdit(QStringLiteral("ed_from"));
    ed_from->setParent(Panel1);
    Label2 = new QLabel(QStringLiteral("Nadawca wiadomości:"), Panel1);
    Label2->setBuddy(ed_from);
    Label1->setGeometry(12, 14, kEditLeft - 16, 22);
    ed_subj->move(kEditLeft, 14);
    Label2->setGeometry(12, 44, kEditLeft - 16, 22);
    ed_from->move(kEditLeft, 44);

    // Starts without rows; FormShow adds one for each record.
    sg1 = new QTableWidget(0, 5);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setAccessibleName(QStringLiteral("Historia przekierowań"));
    sg1->setShowGrid(true);
    // Lets the user mark one connected block of cells rather than whole rows.
    sg1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sg1->setSelectionBehavior(QAbstractItemView::SelectItems);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->verticalHeader()->hide();
    sg1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg1->horizontalHeader()->setStretchLastSection(false);
    // The columns are sized to their texts, however short.
    sg1->horizontalHeader()->setMinimumSectionSize(10);
    QFont headerFont = sg1->horizontalHeader()->font();
    headerFont.setPixelSize(15);
    headerFont.setBold(true);
    sg1->horizontalHeader()->setFont(headerFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(sg1, 1);
    resize(706, 384);
    FormCreate();
}

Tfm_fwd_history::~Tfm_fwd_history() = default;

void Tfm_fwd_history::FormCreate()
{
    centreOnMonitor(this);
}

void Tfm_fwd_history::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The filling is done once. A later show event finds m_shown set and leaves the table and the
    // fields as they are.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tfm_fwd_history::FormShow()
{
    setWindowTitle(QStringLiteral("Historia przekierowań"));
    // Set before the columns are sized, because contentWidth counts the header texts too.
    sg1->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Czas przekierowania"),
                                    QStringLiteral("Nadawca emaila"), QStringLiteral("Odbiorca emaila"),
                                    QStringLiteral("Status")});
    ed_subj->setText(fwd_temat);
    ed_from->setText(fwd_from);
    if (fwd_rec.isEmpty()) {
        // Closed once the showing is over: a dialog cannot end inside its own show.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    sg1->setRowCount(int(fwd_rec.size()));
    for (int r = 0; r < fwd_rec.size(); ++r) {
        const Tfwd_rec& rec = fwd_rec.at(r);
        // The order has to match the five header labels above; the inner loop goes by the number
        // of values here.
        const QStringList cells = {QString::number(rec.id), rec.log_dt, rec.from_e, rec.to_e, rec.send_res};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c == 0) {
                // The fixed column: numbered like a header, not part of the selection.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            sg1->setItem(r, c, item);
        }
    }
    // Sized only after the last row is in, since one long text anywhere in a column decides its
    // width.
    for (int c = 0; c < sg1->columnCount(); ++c)
        sg1->setColumnWidth(c, contentWidth(c));
}

// A widest text of 60 pixels gives a column of 68; one of 3 pixels is raised to 10 first and gives
// 18.
int Tfm_fwd_history::contentWidth(int col) const
{
    const QTableWidgetItem* header = sg1->horizontalHeaderItem(col);
    int widest = QFontMetrics(sg1->horizontalHeader()->font()).horizontalAdvance(header ? header->text() : QString());
    for (int row = 0; row < sg1->rowCount(); ++row) {
        // An item without a font of its own is measured in the table's font, the one it is drawn
        // in.
        if (const QTableWidgetItem* item = sg1->item(row, col))
            widest = qMax(widest, QFontMetrics(item->data(Qt::FontRole).isValid() ? item->font() : sg1->font())
                                      .horizontalAdvance(item->text()));
    }
    return qMax(10, widest) + 8;
}

void Tfm_fwd_history::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void Tfm_fwd_history::FormResize()
{
    // At the opening width of 706 the edits get 706 - 186 = 520 pixels: they run from 170 to 690
    // and leave 16 free at the right. A window narrower than 186 gives 0 instead of a negative
    // width.
    const int width = qMax(0, this->width() - kEditMargin);
    ed_subj->resize(width, ed_subj->sizeHint().height());
    ed_from->resize(width, ed_from->sizeHint().height());
}

// accept(), reject() and the window's close button all end here, so the clearing has a single
// place.
void Tfm_fwd_history::done(int result)
{
    // The data is gone before exec() returns, so the opener cannot read it back from the dialog
    // afterwards.
    FormClose();
    QDialog::done(result);
}

void Tfm_fwd_history::FormClose()
{
    fwd_rec.clear();
    fwd_temat.clear();
    fwd_from.clear();
}
