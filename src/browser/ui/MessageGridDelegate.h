#pragma once

#include <QStyledItemDelegate>

// Draws a cell of the message grid: bold text for messages not opened, selected rows in sky
// blue, and the tick box in column 2.
class MessageGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor selectionColour() { return QColor(166, 202, 240); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
