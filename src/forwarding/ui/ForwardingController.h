#pragma once

#include "browser/CommandGate.h"
#include "forwarding/ForwardTemplates.h"

#include <QObject>
#include <QPointer>

#include <optional>

class ForwardRun;
class MessageGridView;
class MessageList;
class ServiceAccess;
class Tfm_sendmail;
class QWidget;

// The main window's forwarding commands: the toolbar's bulk forward (btn_forwardsel) and
// address book (btn_contacts), the grid menu's "Przekaż na email" and "Pokaż historię
// przekierowań". A forward asks for the recipients in Tfm_sendmail, which stays open with
// the run's progress, and runs in a ForwardRun; the summary of a bulk forward follows its
// end.
//
// From the recipients dialog to the end of the run the list's command gate is held, so the
// window's commands that would change the grid under the run (moves, reloads, downloads)
// are refused; a second forward is refused as well. Everything else stays usable.
class ForwardingController : public QObject
{
    Q_OBJECT
public:
    ForwardingController(MessageGridView& view, ServiceAccess& service, QWidget* window);
    ~ForwardingController() override;

    // The recipients dialog of the forward under way (null when there is none).
    Tfm_sendmail* fm_sendmail() const;
    ForwardRun& run() { return *m_run; }
    // A forward is under way: the recipients dialog is open or the run goes on.
    bool busy() const;

    void btn_forwardselClick();
    void Przekanaemail1Click();
    void Pokahistorprzekierowa1Click();
    void btn_contactsClick();

    // Forwards the messages after asking for the recipients; returns at once. A bulk forward
    // ends with its summary.
    void sendselectedmails(const QList<TMsgforsend>& msgslst, bool bulk = false);
    // Shows the history of a message when it has one; nothing at all otherwise.
    void showfwdhistory(const QString& msg_id, const QString& subj_edo, const QString& from_edo);

Q_SIGNALS:
    // A forward has ended: cancelled, finished (after its summary) or failed.
    void forwardEnded();

private:
    void startRun();
    void closeDialog();
    void dialogCancelled();
    void runFinished();
    void runFailed(const QString& error);
    void endForward();
    void makeCurrent(int row);

    MessageGridView& m_view;
    MessageList& m_list;
    QWidget* m_window;
    ForwardRun* m_run;
    QPointer<Tfm_sendmail> m_sendmail;
    std::optional<CommandGate::Hold> m_hold;
    QList<TMsgforsend> m_msgslst;
    bool m_bulk = false;
};
