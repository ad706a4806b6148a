/*
 * Draws the status picture at the left of each grid row, asking the model for the image number in
 * that row's ColForwarded cell.
 */
#include "browser/ui/MessageStatusColumn.h"

#include "browser/BrowserRoles.h"
#include "browser/MessageGridModel.h"
#include "ui/ImageList1.h"

#include <QPainter>

MessageStatusColumn::MessageStatusColumn(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
}

void MessageStatusColumn::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base class's painting is not called, so the background must be filled here.
    painter->fillRect(rect, palette().color(QPalette::Base));
    if (!model())
        return;
    const QVariant image =
        model()->index(logicalIndex, MessageGridModel::ColForwarded).data(BrowserRoles::ImageIndexRole);
    // A row without an image number keeps the plain background; a large picture shrinks in
    // proportion.
    if (image.isValid())
        painter->drawPixmap(rect.topLeft(), ImageList1::pixmap(image.toInt())
                                                .scaled(rect.size().boundedTo(ImageList1::size()), Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation));
}
