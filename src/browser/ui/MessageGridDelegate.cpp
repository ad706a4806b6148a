/*
 * Paints the message grid's cells in two ways. Every cell gets its background filled here;
 * ordinary cells then go to the base class for their text, while the tick column gets a centred
 * check box drawn straight through the style. Both ways take fonts and colours from
 * initStyleOption, which reads the model's roles.
 */
#include "browser/ui/MessageGridDelegate.h"

#include "browser/BrowserRoles.h"
#include "browser/MessageGridModel.h"

#include <QApplication>
#include <QPainter>

void MessageGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class must run first, as it fills the option from the model; the changes below
    // build on its result.
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setBold(index.data(BrowserRoles::BoldRole).toBool());
    option->palette.setColor(QPalette::Highlight, selectionColour());
    option->palette.setColor(QPalette::HighlightedText, option->palette.color(QPalette::WindowText));
    if (index.data(BrowserRoles::AlertRole).toBool()) {
        option->palette.setColor(QPalette::Text, Qt::red);
        option->palette.setColor(QPalette::HighlightedText, Qt::red);
    }
    // The tick box is drawn by paint(), centred; the style would put it on the left.
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
}

void MessageGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->fillRect(opt.rect,
                      (opt.state & QStyle::State_Selected) ? selectionColour() : opt.palette.color(QPalette::Base));
    if (index.column() != MessageGridModel::ColTick) {
        // Without the selected state the style paints no highlight of its own over the colour just
        // filled in.
        opt.state &= ~QStyle::State_Selected; // the background is ours
        opt.backgroundBrush = Qt::NoBrush;
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    // A 50 x 24 cell leaves 42 x 16 for the box, so a 20 x 20 indicator would be cut to 20 x 16.
    const QRect inner = opt.rect.adjusted(4, 4, -4, -4);
    const QSize size = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget).size();
    box.rect = QRect(QPoint(), size.boundedTo(inner.size()));
    box.rect.moveCenter(inner.center());
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}
