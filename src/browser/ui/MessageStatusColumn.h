#pragma once

#include <QHeaderView>

// The grid's fixed column: the status picture of each row (not opened, opened, forwarded),
// which stays in view when the grid scrolls sideways.
class MessageStatusColumn : public QHeaderView
{
    Q_OBJECT
public:
    explicit MessageStatusColumn(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
