/*
 * Sets a node's font weight and picture from the model's roles; a node without a valid image index
 * keeps the icon the base class gave it.
 */
#include "browser/ui/FolderTreeDelegate.h"

#include "browser/BrowserRoles.h"
#include "ui/ImageList1.h"

void FolderTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // Runs first, as it fills font and icon itself and would overwrite what follows.
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setBold(index.data(BrowserRoles::BoldRole).toBool());
    const QVariant image = index.data(BrowserRoles::ImageIndexRole);
    if (image.isValid()) {
        // The same picture whether the node is selected or expanded.
        const QPixmap pixmap = ImageList1::pixmap(image.toInt());
        QIcon icon;
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Selected);
        option->icon = icon;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = ImageList1::size();
    }
}
