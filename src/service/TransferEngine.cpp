#include "service/TransferEngine.h"

#include "store/AppError.h"

#include <QPointer>
#include <QSocketNotifier>

// The notifiers of one socket libcurl watches. Removed ones are disabled at once and deleted
// later: libcurl may drop a socket from inside the notifier's own signal.
struct TransferEngine::SocketWatch
{
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;

    ~SocketWatch()
    {
        for (QSocketNotifier* n : {read, write}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
    }
};

HttpTransfer::HttpTransfer(TransferEngine& engine, QObject* parent)
    : QObject(parent), m_engine(&engine), m_curl(curl_easy_init()), m_exchange(std::make_unique<CurlExchange>())
{
}

HttpTransfer::~HttpTransfer()
{
    if (m_engine && m_state == Running)
        m_engine->abort(this);
    curl_easy_cleanup(m_curl);
}

void HttpTransfer::cancel()
{
    if (m_state != Running)
        return;
    if (m_engine)
        m_engine->abort(this);
    m_state = Cancelled;
    m_failure = QStringLiteral("Anulowano");
    Q_EMIT finished();
}

qint64 HttpTransfer::received() const
{
    return m_exchange->received();
}

qint64 HttpTransfer::expected() const
{
    return m_exchange->expected();
}

qint64 HttpTransfer::sent() const
{
    return m_curl ? CurlExchange::sent(m_curl) : 0;
}

qint64 HttpTransfer::toSend() const
{
    return m_curl ? CurlExchange::toSend(m_curl) : 0;
}

void HttpTransfer::complete(CURLcode result)
{
    try {
        m_response = m_exchange->finish(m_curl, result);
    } catch (const AppError& e) {
        m_failure = e.message();
    }
    m_state = Done;
    Q_EMIT finished();
}

void HttpTransfer::fail(const QString& failure)
{
    if (m_state != Running)
        return;
    m_failure = failure;
    m_state = Done;
    Q_EMIT finished();
}

TransferEngine::TransferEngine(QObject* parent) : QObject(parent)
{
    HttpClient::ensureCurlGlobal();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &TransferEngine::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &TransferEngine::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // TLS sessions and name lookups are shared, so a new connection to the service resumes
    // the session of an earlier one.
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
}

TransferEngine::~TransferEngine()
{
    const QSet<HttpTransfer*> active = m_active;
    for (HttpTransfer* transfer : active) {
        abort(transfer);
        transfer->m_engine = nullptr;
        transfer->m_state = HttpTransfer::Cancelled;
        transfer->m_failure = QStringLiteral("Anulowano");
    }
    curl_multi_cleanup(m_multi);
    curl_share_cleanup(m_share);
    qDeleteAll(m_watches);
}

void TransferEngine::refuseOlderConnections(CURL* curl) const
{
    // libcurl tells connections and TLS sessions apart by the options it compares, and the
    // shared store of roots is not one of them: after the roots changed, a connection verified
    // against the old ones must not be used again (those are older than the change; a younger
    // one may be), nor a session of theirs resumed, which would skip the verification.
    const qint64 since = m_trust.msecsSinceReplaced();
    if (since < 0)
        return;
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (since < 1000)
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    else
        curl_easy_setopt(curl, CURLOPT_MAXLIFETIME_CONN, long(since / 1000));
}

HttpTransfer* TransferEngine::start(const HttpRequest& request, HttpClient::BodySink sink, QObject* parent)
{
    auto* transfer = new HttpTransfer(*this, parent);
    transfer->m_uploads = !request.parts.isEmpty() || !request.body.isEmpty();
    QString failure;
    try {
        if (!transfer->m_curl)
            throw AppError(QStringLiteral("REST request failed: libcurl could not be initialised"));
        transfer->m_exchange->setUp(transfer->m_curl, request, m_limits, m_trust.store(m_extraCaFile), std::move(sink));
        refuseOlderConnections(transfer->m_curl);
        curl_easy_setopt(transfer->m_curl, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(transfer->m_curl, CURLOPT_SHARE, m_share);
        if (curl_multi_add_handle(m_multi, transfer->m_curl) != CURLM_OK)
            throw AppError(QStringLiteral("REST request failed: the transfer could not start"));
        m_active.insert(transfer);
    } catch (const AppError& e) {
        failure = e.message();
        if (transfer->m_curl)
            curl_easy_setopt(transfer->m_curl, CURLOPT_SHARE, nullptr);
    }
    if (!failure.isEmpty()) {
        QPointer<HttpTransfer> guard(transfer);
        QTimer::singleShot(0, transfer, [guard, failure] {
            if (guard)
                guard->fail(failure);
        });
    }
    return transfer;
}

void TransferEngine::abort(HttpTransfer* transfer)
{
    Q_ASSERT(!m_inCurl); // libcurl forbids removing a handle from inside its callbacks
    if (m_active.remove(transfer))
        release(transfer);
}

void TransferEngine::release(HttpTransfer* transfer)
{
    curl_multi_remove_handle(m_multi, transfer->m_curl);
    // A handle that still names the share keeps it from being freed with the engine.
    curl_easy_setopt(transfer->m_curl, CURLOPT_SHARE, nullptr);
}

int TransferEngine::onSocket(CURL*, curl_socket_t socket, int what, void* engine, void* watch)
{
    static_cast<TransferEngine*>(engine)->watch(socket, what, static_cast<SocketWatch*>(watch));
    return 0;
}

int TransferEngine::onTimer(CURLM*, long milliseconds, void* engine)
{
    auto* self = static_cast<TransferEngine*>(engine);
    // Never act from inside libcurl: a zero time-out runs on the next turn of the loop.
    if (milliseconds < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin<long>(milliseconds, 24L * 3600 * 1000)));
    return 0;
}

void TransferEngine::watch(curl_socket_t socket, int what, SocketWatch* existing)
{
    if (what == CURL_POLL_REMOVE) {
        m_watches.remove(existing);
        delete existing;
        curl_multi_assign(m_multi, socket, nullptr);
        return;
    }
    SocketWatch* w = existing;
    if (!w) {
        w = new SocketWatch;
        m_watches.insert(w);
        curl_multi_assign(m_multi, socket, w);
    }
    const auto notifier = [this, socket](QSocketNotifier*& slot, QSocketNotifier::Type type, int mask, bool wanted) {
        if (!wanted) {
            if (slot)
                slot->setEnabled(false);
            return;
        }
        if (!slot) {
            slot = new QSocketNotifier(qintptr(socket), type, this);
            connect(slot, &QSocketNotifier::activated, this, [this, socket, mask] { socketAction(socket, mask); });
        }
        slot->setEnabled(true);
    };
    notifier(w->read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    notifier(w->write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void TransferEngine::socketAction(curl_socket_t socket, int mask)
{
    int running = 0;
    m_inCurl = true;
    curl_multi_socket_action(m_multi, socket, mask, &running);
    m_inCurl = false;
    afterAction();
}

void TransferEngine::afterAction()
{
    // Progress first, then the transfers that ended; a receiver may start or cancel
    // transfers, so each is looked at only while it still runs here.
    QList<QPointer<HttpTransfer>> moved;
    QList<QPointer<HttpTransfer>> uploading;
    for (HttpTransfer* transfer : std::as_const(m_active)) {
        if (transfer->received() != transfer->m_reported)
            moved.append(transfer);
        if (transfer->m_uploads && transfer->sent() != transfer->m_sentReported)
            uploading.append(transfer);
    }
    for (const QPointer<HttpTransfer>& transfer : std::as_const(uploading)) {
        if (transfer && m_active.contains(transfer.data())) {
            transfer->m_sentReported = transfer->sent();
            Q_EMIT transfer->uploadProgress(transfer->sent(), transfer->toSend());
        }
    }
    for (const QPointer<HttpTransfer>& transfer : std::as_const(moved)) {
        if (transfer && m_active.contains(transfer.data())) {
            transfer->m_reported = transfer->received();
            Q_EMIT transfer->progress(transfer->received(), transfer->expected());
        }
    }

    QList<QPair<QPointer<HttpTransfer>, CURLcode>> ended;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        HttpTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        ended.append({transfer, message->data.result});
    }
    for (const auto& [transfer, result] : std::as_const(ended)) {
        if (!transfer || !m_active.remove(transfer.data()))
            continue;
        release(transfer);
        transfer->complete(result);
    }
}
