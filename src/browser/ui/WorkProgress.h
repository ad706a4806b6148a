#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// A batch of the window's work that takes a while (receiving, moving messages), below the grid:
// after ShowAfterMs a strip says what runs and how far it is, with a button that stops it. The
// window stays usable meanwhile; commands that would clash wait for the command gate.
class WorkProgress : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;

    explicit WorkProgress(QWidget* parent);

    // A batch began: what (as "Odbieranie wiadomości"), and how to stop it.
    void begin(const QString& what, std::function<void()> cancel);
    // done of total items are through.
    void advance(int done, int total);
    void end();

    // The strip while it is shown, else null.
    QWidget* shown() { return isVisibleTo(parentWidget()) ? this : nullptr; }
    bool running() const { return m_running; }
    QLabel* label() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QTimer m_showTimer;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QString m_what;
    std::function<void()> m_stop;
    bool m_running = false;
};
