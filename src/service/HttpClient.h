#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// One part of a multipart/form-data body: text in memory, or a file streamed from disk as
// it is sent (never read into memory as a whole).
struct HttpFormPart
{
    QByteArray name;
    QByteArray data;        // the value of a text part
    QString filePath;       // set: the part is this file's content
    QByteArray fileName;    // the name the peer is told for a file part
    QByteArray contentType; // of a file part
};

// One HTTP request as the service layer sends it.
struct HttpRequest
{
    QByteArray method = QByteArrayLiteral("GET"); // GET, POST, PATCH, ...
    QByteArray url;                               // complete and already encoded
    QList<QByteArray> headers;                    // "Name: value"
    QByteArray contentType;                       // sent with a body
    QByteArray body;                              // sent with every method but GET
    QList<HttpFormPart> parts;                    // set: a multipart/form-data body instead of body
    int transferTimeout = 0;                      // seconds for the whole exchange; 0: the client's
    // A request that must never go twice (a send): it gets a connection of its own, since
    // libcurl silently repeats a request whose reused connection drops before the answer.
    bool once = false;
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

// What the program's HTTPS transfers (TransferEngine) share: the sink that takes an answer's
// body piece by piece, the standard reason phrases, and libcurl's one-time set-up.
class HttpClient
{
public:
    // Receives the body of a 200 answer piece by piece instead of HttpResponse::body; false
    // aborts the transfer (raised as a transport failure). Other answers (a busy 202 among
    // them) are kept in memory, for the gateway to read.
    using BodySink = std::function<bool(const char* data, qsizetype size)>;

    static QString reasonPhrase(int code);

    // libcurl's one-time set-up; every user of libcurl calls it first.
    static void ensureCurlGlobal();
};
