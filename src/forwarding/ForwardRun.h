#pragma once

#include "browser/AttachmentDownloader.h"
#include "browser/Attachments.h"
#include "forwarding/ForwardTemplates.h"
#include "service/RequestGateway.h"
#include "store/Dialogs.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MessageGridModel;
class ServiceAccess;
class SmtpSession;

// The bulk forward of messages to e-mail, as a state machine driven by the event loop: for
// each message in turn it fetches the message in full (getmessage_and_save), saves its
// attachments one per step into a private folder of its own, composes the e-mail from the
// SMTP settings' templates, hands it to an SMTP exchange (senttosmtp) and, once the exchange
// has ended, deletes the folder and logs the attempt. Between the steps the window stays
// usable; nothing waits in a loop of its own.
//
// The e-mails go out one exchange at a time and are logged in order; while one is being sent,
// the next message is fetched and its attachments saved. What happens to a message (sent,
// skipped, the run's end on an error) is decided when its turn to be sent comes.
//
// The recipients are asked for afresh for each message, so changes typed while the run goes
// on count from the next message. One run at a time: start() refuses while one runs.
//
// Errors of a message's exchange, and a message the service does not give (refused, busy,
// unreachable), are reported (sendFailed) and logged with the reason, the message is not
// marked as forwarded, and the run goes on with the next. Anything else that fails (a file
// that cannot be written or read, an attachment that cannot be downloaded) ends the run at
// once: failed() says why, the message's folder is removed and nothing is logged for it.
class ForwardRun : public QObject
{
    Q_OBJECT
public:
    struct Recipients
    {
        QString sendto;
        QString cc;
    };
    using RecipientSource = std::function<Recipients()>;

    // What the user is told at the end of a bulk forward of `total` messages of which `sent`
    // went out.
    struct Summary
    {
        QString text;
        QString caption;
        TMsgDlgType type = mtInformation;
        bool refresh = false; // the message list is to be reloaded
    };
    static Summary summary(int total, int sent);

    // The first row that is ticked but not received (-1: none). A bulk forward must not
    // start while there is one: fetching a message in full receives it.
    static int firstUnreceivedTicked(const MessageGridModel& grid);
    // The ticked rows' messages, in grid order.
    static QList<TMsgforsend> tickedMessages(const MessageGridModel& grid);

    explicit ForwardRun(ServiceAccess& service, QObject* parent = nullptr);
    ~ForwardRun() override;

    // The clock of the probable-delivery text: by default the local clock corrected by the
    // service's offset.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // The exchange that sends the e-mails (its client's time-out can be set through it).
    SmtpSession& session() { return *m_session; }

    // Starts forwarding msgslst; false (and nothing happens) when the list is empty or a run
    // is under way.
    bool start(const QList<TMsgforsend>& msgslst, RecipientSource recipients);
    bool isRunning() const { return m_step != Step::Idle; }
    // The messages of the run, and those whose exchange ended with "ok".
    int count() const { return int(m_msgslst.size()); }
    int bulksent_count() const { return m_bulksent; }

Q_SIGNALS:
    // The progress line: "Pobieranie załączników wiadomości i/N", "Wysyłanie wiadomości i/N",
    // empty at the end.
    void statusText(const QString& text);
    // An SMTP exchange started (true) or ended (false).
    void exchangeRunning(bool running);
    // Fewer attachments were saved than the message lists (ForwardTemplates::extractionError).
    void extractionFailed(const QString& message);
    // The exchange of a message failed with this error text; the run goes on.
    void sendFailed(const QString& errorText);
    // Message i (from 1) has been sent or not, its folder is gone and its row is logged.
    void messageLogged(int i, const QString& messageid, const QString& result);
    void finished();
    // The run ended early on an error; no summary is due.
    void failed(const QString& error);

private:
    enum class Step
    {
        Idle,
        Running
    };

    // A message fetched and its attachments saved ahead of its turn to be sent.
    struct Prepared
    {
        int index = -1; // in m_msgslst; -1: nothing prepared
        bool ready = false;
        TMsgemail message; // with its private folder and saved files
        QList<TMsgFileList> attachments;
        int nextAttachment = 0;
        QString skipped; // why the service gave no message: it is logged unsent
        QString fatal;   // an error that ends the run when the message's turn comes
    };

    void schedule(void (ForwardRun::*step)());
    // Runs a step; the error it raised, or an empty text.
    QString errorOf(void (ForwardRun::*step)());
    // Runs a step of the sending side: an error ends the run.
    void runStep(void (ForwardRun::*step)());
    // Runs a step of the preparing side: an error is kept for the message's turn.
    void prepStep(void (ForwardRun::*step)());
    void failRun(const QString& error);
    void getmessage_and_save();
    void messageArrived();
    void saveNextAttachment();
    void attachmentSaved();
    void prepared();
    // Sends the message whose turn it is once it is prepared and no exchange runs.
    void sendWhenReady();
    void senttosmtp();
    void exchangeFinished();
    void skipMessage(const QString& reason);
    void endMessage(const QString& result);
    void removeFolder(TMsgemail& message);
    void makeFolder();
    QString uniqueName(const QString& filename) const;
    QString progress(int index, const QString& what) const;

    ServiceAccess& m_service;
    AttachmentDownloader* m_downloader;
    SmtpSession* m_session;
    std::function<QDateTime()> m_now;

    Step m_step = Step::Idle;
    QList<TMsgforsend> m_msgslst;
    RecipientSource m_recipients;
    int m_index = 0; // the message whose turn it is to be sent, from 0
    int m_bulksent = 0;
    bool m_sending = false;    // an exchange of m_message runs
    QuietAnswer m_fetched;     // the answer to the fetch of the message being prepared
    Prepared m_prep;           // the message being prepared, or ready
    TMsgemail m_message;       // the message being sent
    TMsgFileList m_attachment; // the one downloading, under its unique name
    AttachmentFile m_saved;    // what became of it
    TMsgemail m_outgoing;
};
