#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the first modal window that opens, from inside that window's own event loop, so a
// test can drive a window shown with exec(). Until one is there the watch keeps looking on a
// short timer; it stops when it has acted or when it goes out of scope.
class ModalWatch
{
public:
    explicit ModalWatch(std::function<void(QWidget*)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            m_timer.stop();
            seen = QString::fromLatin1(modal->metaObject()->className());
            ++count;
            m_action(modal);
        });
        m_timer.start();
    }

    int count = 0;
    QString seen; // class of the window acted on

private:
    std::function<void(QWidget*)> m_action;
    QTimer m_timer;
};
