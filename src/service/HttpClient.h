#pragma once

#include "service/CaTrust.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

typedef void CURL;

// One HTTP request as the service layer sends it.
struct HttpRequest
{
    QByteArray method = QByteArrayLiteral("GET"); // GET, POST, PATCH, ...
    QByteArray url;                               // complete and already encoded
    QList<QByteArray> headers;                    // "Name: value"
    QByteArray contentType;                       // sent with a body
    QByteArray body;                              // sent with every method but GET
    int transferTimeout = 0;                      // seconds for the whole exchange; 0: the client's
};

struct HttpResponse
{
    int code = 0;
    // The server's reason phrase, or the standard one for the code where the server sent
    // none (HTTP/2 never does).
    QString statusText;
    QByteArray body;
    QList<QByteArray> headers; // the final answer's header lines, without line ends
};

// The program's one HTTPS connection to the outside: a single reused libcurl handle, so
// that consecutive calls to the same host share one kept-alive TLS connection. Every call
// is synchronous. Peers are verified against the system's roots plus an optional extra CA
// file (a local sandbox's); only https URLs are followed, redirects never.
//
// Failures are raised as AppError: "REST request failed: <libcurl's message>" when no
// answer arrived (connection, TLS, time-out, a cut answer), and the answer's status text
// for a status of 500 or more. Every other answer is returned to the caller.
class HttpClient
{
public:
    // Receives the body of a 200 answer piece by piece instead of HttpResponse::body; false
    // aborts the transfer (raised as a transport failure). Other answers (a busy 202 among
    // them) are kept in memory, for the gateway to read.
    using BodySink = std::function<bool(const char* data, qsizetype size)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse execute(const HttpRequest& request, const BodySink& sink = {});

    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    void setTransferTimeout(int seconds) { m_transferTimeout = seconds; }
    int transferTimeout() const { return m_transferTimeout; }
    // Answers kept in memory are refused past this size (bytes); a sink takes any size.
    void setMaxBodySize(qsizetype bytes) { m_maxBodySize = bytes; }
    // PEM certificates trusted besides the system's; empty for none. Re-read when changed.
    void setExtraCaFile(const QString& path) { m_extraCaFile = path; }

    static QString reasonPhrase(int code);

    // libcurl's one-time set-up; every user of libcurl calls it first.
    static void ensureCurlGlobal();

private:
    CURL* m_curl = nullptr;
    int m_connectTimeout = 15;
    int m_transferTimeout = 60;
    // Well above the largest legitimate answer: a 15 MB attachment is 20 MB of Base64 (more
    // when wrapped in lines), a page of 2,000 messages a few MB.
    qsizetype m_maxBodySize = 64 * 1024 * 1024;
    QString m_extraCaFile;
    CaTrust m_trust;
};
