/*
 * Draws the grid's header and puts a check box over the tick column's section, with its state read
 * from the model at each paint.
 */
#include "browser/ui/MessageGridHeader.h"

#include "browser/MessageGridModel.h"

#include <QPainter>
#include <QStyleOptionButton>

MessageGridHeader::MessageGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QRect MessageGridHeader::tickBoxRect(const QRect& section)
{
    // Half the 16-pixel box is taken off the section's middle: a section at left 30, top 0 and 50
    // x 24 in size gives a box at 47, 4.
    return QRect(section.left() + section.width() / 2 - 8, section.top() + section.height() / 2 - 8, 16, 16);
}

void MessageGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base class paints the section first, so that the box lands on top of it.
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (logicalIndex != MessageGridModel::ColTick || !model())
        return;
    QStyleOptionButton box;
    box.initFrom(this);
    box.state |= QStyle::State_Enabled;
    box.state |= model()->headerData(logicalIndex, Qt::Horizontal, Qt::CheckStateRole).toInt() == Qt::Checked
                     ? QStyle::State_On
                     : QStyle::State_Off;
    box.rect = tickBoxRect(rect);
    painter->save();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    painter->restore();
}
