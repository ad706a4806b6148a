#include "browser/ui/Tfm_folders_lst.h"

#include "store/Config.h"
#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

Tfm_folders_lst::Tfm_folders_lst(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fm_folders_lst"));
    setWindowTitle(QStringLiteral("Wybierz folder docelowy..."));
    setFormFont(this);

    sg1 = new QTableWidget(this);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setAccessibleName(QStringLiteral("Foldery docelowe"));
    sg1->setColumnCount(1);
    sg1->horizontalHeader()->hide();
    sg1->verticalHeader()->hide();
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setShowGrid(true);
    sg1->setWordWrap(false);
    sg1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window is as small as its names: a scroll area's own minimum would make it taller.
    sg1->setMinimumSize(1, 1);
    sg1->viewport()->installEventFilter(this);

    // An empty list still shows one (empty) row.
    sg1->setRowCount(int(qMax<qsizetype>(1, folder_names.size())));
    for (int row = 0; row < folder_names.size(); ++row) {
        auto* item = new QTableWidgetItem(folder_names.at(row));
        sg1->setItem(row, 0, item);
    }
    sg1->setCurrentCell(0, 0);
    // Enter picks the row as a double-click does: the keyboard reaches every choice.
    connect(sg1, &QAbstractItemView::activated, this, &Tfm_folders_lst::sg1DblClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sg1);

    ResizeFormToGridContent();
    centreOnMonitor(this);
}

void Tfm_folders_lst::ResizeFormToGridContent()
{
    const QFontMetrics metrics(sg1->font());
    int w = 0;
    int h = 0;
    for (int row = 0; row < sg1->rowCount(); ++row) {
        const QTableWidgetItem* item = sg1->item(row, 0);
        w = qMax(w, item ? metrics.horizontalAdvance(item->text()) : 0);
        h += sg1->rowHeight(row);
    }
    int height = qMax(h + 10, MinClientHeight);
    // A window taller than the screen would hide its last names out of reach; the grid
    // scrolls instead.
    if (const QScreen* screen = this->screen())
        height = qMin(height, screen->availableGeometry().height() - 80);
    resize(qMax(w + 24, MinClientWidth), height);
}

bool Tfm_folders_lst::eventFilter(QObject* watched, QEvent* event)
{
    // The column spans the grid less 4 pixels whatever the grid's size becomes.
    if (watched == sg1->viewport() && event->type() == QEvent::Resize)
        sg1->setColumnWidth(0, sg1->viewport()->width() - 4);
    return QDialog::eventFilter(watched, event);
}

void Tfm_folders_lst::sg1DblClick()
{
    const QTableWidgetItem* item = sg1->item(sg1->currentRow(), 0);
    target_label = item ? item->text() : QString();
    accept();
}
