/*
 * Carries a forwarding command from the message list through the recipients dialog to a run and
 * its end. sendselectedmails takes the command gate, stores the messages and shows the dialog; the
 * dialog's signals then lead to startRun or dialogCancelled, and the run's signals to runFinished
 * or runFailed. Each of these ends drops the dialog, the gate hold and the stored messages before
 * it emits forwardEnded. The history and address book commands stand apart and touch none of that
 * state.
 */
#include "forwarding/ui/ForwardingController.h"

#include "browser/MessageGridModel.h"
#include "browser/MessageList.h"
#include "browser/ui/MessageGridView.h"
#include "forwarding/ForwardRun.h"
#include "forwarding/ui/Tfm_contacts.h"
#include "forwarding/ui/Tfm_fwd_history.h"
#include "forwarding/ui/Tfm_sendmail.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/Dialogs.h"
#include "store/ForwardLog.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

void showError(const QString& text)
{
    MojDBox(text, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
}

} // namespace

// The view and its list are kept by reference, so both must outlive the controller. The run is a
// child object and is deleted with it.
ForwardingController::ForwardingController(MessageGridView& view, ServiceAccess& service, QWidget* window)
    : QObject(window), m_view(view), m_list(view.list()), m_window(window), m_run(new ForwardRun(service, this))
{
    connect(m_run, &ForwardRun::statusText, this, [this](const QString& text) {
        // The pointer is null outside a forward and also when the dialog has been deleted, so a
        // late status text is simply dropped.
        if (m_sendmail)
            m_sendmail->setStatusText(text);
    });
    connect(m_run, &ForwardRun::exchangeRunning, this, [this](bool running) {
        if (m_sendmail)
            m_sendmail->BitBtn5->setEnabled(!running);
    });
    // A free function serves as the slot; "this" is given as context so that the connection ends
    // with the controller.
    connect(m_run, &ForwardRun::extractionFailed, this, &showError);
    connect(m_run, &ForwardRun::sendFailed, this,
            [](const QString& error) { showError(QStringLiteral("Wysyłka nie powiodła się!\r\n") + error); });
    // Queued: the summary and the reload come after the run's last step, not inside it.
    connect(m_run, &ForwardRun::finished, this, &ForwardingController::runFinished, Qt::QueuedConnection);
    connect(m_run, &ForwardRun::failed, this, &ForwardingController::runFailed, Qt::QueuedConnection);
}

ForwardingController::~ForwardingController() = default;

Tfm_sendmail* ForwardingController::fm_sendmail() const
{
    return m_sendmail;
}

bool ForwardingController::busy() const
{
    // The dialog counts from its opening, before the run has started; the run counts by itself,
    // even if the dialog has gone.
    return m_sendmail || m_run->isRunning();
}

void ForwardingController::makeCurrent(int row)
{
    // As a click would: the reading pane follows the grid's current row.
    QTableView* grid = m_view.sg1;
    grid->selectionModel()->setCurrentIndex(grid->model()->index(row, MessageGridModel::ColMailbox),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(grid->model()->index(row, MessageGridModel::ColMailbox));
}

void ForwardingController::btn_forwardselClick()
{
    if (busy() || m_list.commandGate().busy())
        return;
    // The answer is a grid row, and row 0 can be the blocking one, so only a negative value means
    // that nothing blocks.
    const int blocking = ForwardRun::firstUnreceivedTicked(m_list.grid());
    if (blocking >= 0) {
        MojDBox(QStringLiteral("Nie można wykonać operacji przekazywania zbiorczego.\r\nWszystkie przekazywane "
                               "wiadomości muszą mieć status \"Odebrane\".\r\nOdbierz wiadomości i spróbuj ponownie."),
                QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
        // Done after the message box, so the user comes back to the grid at the first message that
        // has to be received.
        makeCurrent(blocking);
        return;
    }
    sendselectedmails(ForwardRun::tickedMessages(m_list.grid()), true);
}

void ForwardingController::Przekanaemail1Click()
{
    if (busy() || m_list.commandGate().busy())
        return;
    // A row that holds no message or is not opened leaves the list empty, and sendselectedmails
    // then returns without a word because bulk is false.
    const int row = m_list.currentRow();
    QList<TMsgforsend> list;
    if (m_list.grid().hasMessage(row) && m_list.grid().opened(row))
        list.append({m_list.grid().messageId(row), m_list.grid().mailboxIndex(row), m_list.grid().mailboxUid(row)});
    sendselectedmails(list, false);
}

void ForwardingController::sendselectedmails(const QList<TMsgforsend>& msgslst, bool bulk)
{
    // Asked again although the click handlers have asked already: this method is public and can be
    // called directly.
    if (busy())
        return;
    // An empty bulk request is still answered, with the summary for 0 of 0 messages. No forward
    // has begun here, so forwardEnded is not emitted.
    if (msgslst.isEmpty()) {
        if (bulk) {
            const ForwardRun::Summary summary = ForwardRun::summary(0, 0);
            MojDBox(summary.text, summary.caption, summary.type, {mbOK}, mbOK);
        }
        return;
    }
    // The hold is built inside the optional and then asked whether it got the gate. A refused one
    // is dropped at once, so between calls m_hold has a value only while the gate is held.
    m_hold.emplace(m_list.commandGate());
    if (!*m_hold) {
        m_hold.reset();
        return;
    }
    // Kept in members because show() returns at once: startRun and runFinished need them long
    // after this call is over.
    m_msgslst = msgslst;
    m_bulk = bulk;
    sendmail_result = 0;
    m_sendmail = new Tfm_sendmail(m_window);
    // The same recipients serve every message of the run, whatever its mailbox.
    const int mbox_idx = msgslst.constFirst().mbox_idx;
    // The defaults come from the first message's mailbox: with messages from mailboxes 2 and 0, in
    // that order, those of mailbox 2 are filled in. An index outside mboxes leaves the fields as
    // the dialog made them.
    if (mbox_idx >= 0 && mbox_idx < mboxes.size()) {
        m_sendmail->emailtoedit->setText(mboxes.at(mbox_idx).def_toemail);
        m_sendmail->cctoedit->setText(mboxes.at(mbox_idx).def_ccemail);
    }
    connect(m_sendmail, &Tfm_sendmail::sendAccepted, this, &ForwardingController::startRun);
    connect(m_sendmail, &Tfm_sendmail::cancelled, this, &ForwardingController::dialogCancelled);
    m_sendmail->show();
}

void ForwardingController::startRun()
{
    // The lambda keeps its own guarded pointer, which turns null when the dialog is deleted; the
    // recipients are then an empty pair instead of a read from a dead widget.
    QPointer<Tfm_sendmail> dialog = m_sendmail;
    const auto recipients = [dialog]() {
        // The texts as they stand now: the user may change them while the run goes on.
        if (!dialog)
            return ForwardRun::Recipients();
        return ForwardRun::Recipients{dialog->emailtoedit->text(), dialog->cctoedit->text()};
    };
    // When start answers false the forward is wound up here, without a summary.
    if (!m_run->start(m_msgslst, recipients)) {
        endForward();
        Q_EMIT forwardEnded();
    }
}

void ForwardingController::closeDialog()
{
    // The member is cleared before close(), so code that runs during the closing already finds no
    // dialog.
    Tfm_sendmail* dialog = m_sendmail;
    m_sendmail = nullptr;
    if (!dialog)
        return;
    dialog->setStatusText(QString());
    // Send was accepted: closing it now is no cancel.
    dialog->close();
    // Not deleted outright: startRun can get here from the dialog's own sendAccepted signal, with
    // the dialog's code still on the call stack.
    dialog->deleteLater();
}

void ForwardingController::dialogCancelled()
{
    // The dialog is closing by itself; it only has to go afterwards.
    if (m_sendmail)
        m_sendmail->deleteLater();
    m_sendmail = nullptr;
    m_hold.reset();
    m_msgslst.clear();
    Q_EMIT forwardEnded();
}

void ForwardingController::endForward()
{
    // The dialog goes first, and with it the gate: a reload that follows must not be refused.
    closeDialog();
    m_hold.reset();
    m_msgslst.clear();
}

void ForwardingController::runFinished()
{
    const bool bulk = m_bulk;
    // endForward leaves m_run alone, so the run's counts can still be read below.
    endForward();
    if (bulk) {
        const ForwardRun::Summary summary = ForwardRun::summary(m_run->count(), m_run->bulksent_count());
        MojDBox(summary.text, summary.caption, summary.type, {mbOK}, mbOK);
        if (summary.refresh)
            m_list.refresh_msglist();
    } else if (m_run->bulksent_count() > 0) {
        // No reload after a single message; its mark in the grid is read again all the same.
        m_list.grid().sgtotmpdb();
    }
    Q_EMIT forwardEnded();
}

void ForwardingController::runFailed(const QString& error)
{
    // Ended before the box appears, so the gate is already free while the user reads the error.
    endForward();
    // As the application reports any error that ends a command: no summary follows.
    plainMessageBox(error, QStringLiteral("Skrytex"), mtError);
    Q_EMIT forwardEnded();
}

void ForwardingController::Pokahistorprzekierowa1Click()
{
    const int row = m_list.currentRow();
    if (!m_list.grid().hasMessage(row) || !m_list.grid().opened(row))
        return;
    showfwdhistory(m_list.grid().messageId(row), m_list.grid().cell(row, MessageGridModel::ColSubject),
                   m_list.grid().cell(row, MessageGridModel::ColSender));
}

void ForwardingController::showfwdhistory(const QString& msg_id, const QString& subj_edo, const QString& from_edo)
{
    if (!f1)
        throw AppError(QStringLiteral("The main database is not open"));
    Tfm_fwd_history fm_fwd_history(m_window);
    // Read before the window is shown, since an empty history means that it is not shown at all.
    fm_fwd_history.fwd_rec = ForwardLog(*f1).history(msg_id);
    if (fm_fwd_history.fwd_rec.isEmpty())
        return;
    fm_fwd_history.fwd_temat = subj_edo;
    fm_fwd_history.fwd_from = from_edo;
    fm_fwd_history.exec();
}

void ForwardingController::btn_contactsClick()
{
    // Has to be set before show(): the window copies the value while it is being shown, and 0
    // opens it for browsing.
    contact_target = 0;
    auto* fm_contacts = new Tfm_contacts(m_window);
    // The window is not modal and no pointer to it is kept, so it has to delete itself when
    // closed.
    fm_contacts->setAttribute(Qt::WA_DeleteOnClose);
    fm_contacts->show();
}
