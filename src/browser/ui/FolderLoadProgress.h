#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class MessageList;
class QWidget;

// Progress of a folder that takes a while to load: after ShowAfterMs a modal dialog shows the
// messages loaded of the total and offers to stop. While it is up, the window behind it takes
// no input, so nothing can be clicked into the half-loaded grid or tree; before that, the
// load holds the window as every service call does.
class FolderLoadProgress : public QObject
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;

    FolderLoadProgress(MessageList& list, QWidget* window);

    // The dialog while it is shown, else null.
    QProgressDialog* dialog() const { return m_dialog; }

private:
    void started();
    void progressed(int loaded, int total);
    void finished();

    MessageList& m_list;
    QWidget* m_window;
    QElapsedTimer m_clock;
    QPointer<QProgressDialog> m_dialog;
};
