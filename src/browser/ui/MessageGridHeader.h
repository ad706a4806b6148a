#pragma once

#include <QHeaderView>

// The message grid's header row: left-aligned bold captions (the model adds the sort arrow)
// and, in column 2, the 16 x 16 tick-all box.
class MessageGridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit MessageGridHeader(QWidget* parent = nullptr);

    // Where the tick-all box is drawn within a section's rectangle.
    static QRect tickBoxRect(const QRect& section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
