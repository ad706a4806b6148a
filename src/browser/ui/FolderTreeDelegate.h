#pragma once

#include <QStyledItemDelegate>

// Draws a folder tree node with its picture and, where it has unread messages, in bold.
class FolderTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
