/*
 * Loads pictures from the resources by index, 14 from ":/imagelist1/14"; indexes() is the one list
 * deciding which exist.
 */
#include "ui/ImageList1.h"

QList<int> ImageList1::indexes()
{
    return {1, 2, 3, 4, 5, 6, 14, 15, 16};
}

bool ImageList1::contains(int index)
{
    return indexes().contains(index);
}

QIcon ImageList1::icon(int index)
{
    if (!contains(index))
        return QIcon();
    return QIcon(QStringLiteral(":/imagelist1/%1").arg(index));
}

QPixmap ImageList1::pixmap(int index)
{
    if (!contains(index))
        return QPixmap();
    return icon(index).pixmap(size());
}
