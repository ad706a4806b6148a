#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

// The pictures of the folder tree and the message grid (32 x 32), under the indexes that
// nodes and grid rows carry: 1 a sheet with a pen, 2 a folder, 3 an inbox tray, 4 a mailbox,
// 5 a tray with an upward arrow, 6 a waste bin; 14 a closed envelope, 15 an open envelope,
// 16 a forward arrow.
class ImageList1
{
public:
    static QSize size() { return {32, 32}; }
    // The indexes that have a picture, in ascending order.
    static QList<int> indexes();
    static bool contains(int index);
    // A null icon or pixmap for an index without a picture.
    static QIcon icon(int index);
    static QPixmap pixmap(int index);
};
