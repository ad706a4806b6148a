#pragma once

#include <QTimer>
#include <QWidget>

class MessageList;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress of a folder that takes a while to load, below the grid: after ShowAfterMs a
// strip shows the messages loaded of the total with a button that stops the load (what came
// is shown). The window stays usable meanwhile; the list's commands wait for the load through
// the command gate.
class FolderLoadProgress : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;

    FolderLoadProgress(MessageList& list, QWidget* parent);

    // The strip while it is shown, else null.
    QWidget* shown() { return isVisibleTo(parentWidget()) ? this : nullptr; }
    QLabel* label() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void started();
    void progressed(int loaded, int total);
    void finished();

    MessageList& m_list;
    QTimer m_showTimer;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};
