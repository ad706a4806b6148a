#pragma once

#include "service/CaTrust.h"
#include "service/CurlExchange.h"
#include "service/HttpClient.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <curl/curl.h>
#include <memory>

class TransferEngine;

// One HTTP request on its way through the transfer engine: a job that reports progress and
// finishes once with the answer or the failure. Cancel aborts it at once; the transfer then
// finishes as cancelled, and a sink has been given nothing more. Deleting a running transfer
// cancels it.
class HttpTransfer : public QObject
{
    Q_OBJECT
public:
    ~HttpTransfer() override;

    void cancel();
    bool isRunning() const { return m_state == Running; }
    bool isFinished() const { return m_state != Running; }
    bool cancelled() const { return m_state == Cancelled; }
    // After finished(): the answer when failure() is empty.
    const HttpResponse& response() const { return m_response; }
    // Why no answer came: HttpClient's transport failure texts, the status text of an answer
    // of 500 or more, "Anulowano" after cancel().
    QString failure() const { return m_failure; }
    // Body bytes so far, and the announced length (-1 while unknown).
    qint64 received() const;
    qint64 expected() const;
    // Request body bytes sent so far, and their total.
    qint64 sent() const;
    qint64 toSend() const;

Q_SIGNALS:
    void progress(qint64 received, qint64 expected);
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    friend class TransferEngine;
    enum State
    {
        Running,
        Done,
        Cancelled
    };
    explicit HttpTransfer(TransferEngine& engine, QObject* parent);
    void complete(CURLcode result);
    void fail(const QString& failure);

    TransferEngine* m_engine;
    CURL* m_curl = nullptr;
    std::unique_ptr<CurlExchange> m_exchange;
    State m_state = Running;
    HttpResponse m_response;
    QString m_failure;
    qint64 m_reported = -1;
    qint64 m_sentReported = 0;
    bool m_uploads = false; // the request has a body worth reporting the progress of
};

// Every service transfer of the program runs here: libcurl's multi interface driven by the Qt
// event loop (a socket notifier per socket libcurl watches, one timer for its time-outs), so
// no call waits and the program's state is touched by the GUI thread only. Connections and
// TLS sessions are shared between transfers to the same host.
class TransferEngine : public QObject
{
    Q_OBJECT
public:
    explicit TransferEngine(QObject* parent = nullptr);
    ~TransferEngine() override;

    // Starts the request. The transfer belongs to parent (or the caller); it has started when
    // this returns, and a request that cannot start finishes with its failure on the next
    // turn of the event loop.
    HttpTransfer* start(const HttpRequest& request, HttpClient::BodySink sink = {}, QObject* parent = nullptr);

    void setConnectTimeout(int seconds) { m_limits.connectTimeout = seconds; }
    void setTransferTimeout(int seconds) { m_limits.transferTimeout = seconds; }
    int transferTimeout() const { return m_limits.transferTimeout; }
    void setMaxBodySize(qsizetype bytes) { m_limits.maxBodySize = bytes; }
    // PEM certificates trusted besides the system's; empty for none.
    void setExtraCaFile(const QString& path) { m_extraCaFile = path; }
    // Transfers under way.
    int running() const { return int(m_active.size()); }

private:
    friend class HttpTransfer;
    struct SocketWatch;
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* engine, void* watch);
    static int onTimer(CURLM* multi, long milliseconds, void* engine);
    void watch(curl_socket_t socket, int what, SocketWatch* existing);
    void socketAction(curl_socket_t socket, int mask);
    void afterAction();
    void abort(HttpTransfer* transfer);
    // Takes a transfer out of libcurl's hands.
    void release(HttpTransfer* transfer);

    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    QTimer m_timer;
    QSet<HttpTransfer*> m_active;
    QSet<SocketWatch*> m_watches;
    CurlExchange::Limits m_limits;
    QString m_extraCaFile;
    CaTrust m_trust;
    void refuseOlderConnections(CURL* curl) const;
    bool m_inCurl = false;
};
