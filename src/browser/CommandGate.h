#pragma once

// One batch of moves or downloads at a time. A batch shows dialogs (a refusal per message, its
// progress) whose event loops could start another command of the window before the first
// has finished; every command asks the gate first and is refused while it is held. A folder
// load that runs keeps the gate busy too: its rows are about to be replaced.
class CommandGate
{
public:
    bool busy() const { return m_busy || m_loading; }
    // A batch or a forward holds the gate (it holds mailboxes until it ends); a load alone
    // follows changes of the mailboxes itself.
    bool batchRunning() const { return m_busy; }
    void setLoading(bool loading) { m_loading = loading; }

    // Holds the gate for its lifetime when it was free; test with bool().
    class Hold
    {
    public:
        explicit Hold(CommandGate& gate) : m_gate(gate), m_held(!gate.busy())
        {
            if (m_held)
                m_gate.m_busy = true;
        }
        ~Hold()
        {
            if (m_held)
                m_gate.m_busy = false;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        explicit operator bool() const { return m_held; }

    private:
        CommandGate& m_gate;
        bool m_held;
    };

private:
    bool m_busy = false;
    bool m_loading = false;
};
