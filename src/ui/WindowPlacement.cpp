/*
 * Centres a window by its frame: on a 1920 x 1080 screen at 0, 0 an 800 x 600 frame moves to 560,
 * 240.
 */
#include "ui/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

void centreOnMonitor(QWidget* window)
{
    const QScreen* monitor = window->screen();
    if (!monitor)
        return;
    const QRect m = monitor->geometry();
    const QSize size = window->frameGeometry().size();
    window->move(m.left() + (m.width() - size.width()) / 2, m.top() + (m.height() - size.height()) / 2);
}
