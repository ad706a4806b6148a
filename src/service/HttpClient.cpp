/*
 * Runs blocking HTTPS requests over one libcurl easy handle that lives as long as the client, so
 * successive calls can reuse a connection. Each execute resets the handle, sets its options again,
 * including the trusted roots from applyTrust, and lets onHeader and onBody fill an Exchange on
 * its stack while curl_easy_perform runs. The status line parsed by onHeader steers onBody between
 * the sink and memory. Afterwards the result becomes an HttpResponse or an AppError. The handle
 * and the cached roots are shared state without locking, so calls on one client must not overlap.
 */
#include "service/HttpClient.h"

#include "store/AppError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <utility>

// State of a single execute call, reached by the static callbacks through their user pointer. The
// sink is only pointed to, which is enough because execute does not return before the transfer
// ends.
struct HttpClient::Exchange
{
    HttpResponse response;
    const BodySink* sink = nullptr;
    QByteArray reason;
    qsizetype maxBody = 0;
    bool tooLarge = false;
};

namespace {

[[noreturn]] void transportFailure(const QString& detail)
{
    throw AppError(QStringLiteral("REST request failed: ") + detail);
}

// An unreadable file and an empty one both give an empty array. applyTrust raises an error for
// that in the extra CA file, but goes on without the system's roots if their bundle yields
// nothing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

HttpClient::HttpClient()
{
    static std::once_flag once;
    // Global set-up must run once per process; call_once also makes clients constructed at the
    // same time on other threads wait until it is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
    // Throwing here means the destructor does not run, so the other methods can rely on m_curl
    // being non-null.
    if (!m_curl)
        transportFailure(QStringLiteral("libcurl could not be initialised"));
}

HttpClient::~HttpClient()
{
    // Also closes the connection that the handle kept open between calls.
    curl_easy_cleanup(m_curl);
}

// Builds the system's roots plus the extra CA file into one PEM text and keeps it in m_trust, so
// that the files are not read for every request. The option itself has to be set on every call,
// because execute resets the handle first.
void HttpClient::applyTrust()
{
    if (m_extraCaFile.isEmpty())
        return; // libcurl's own default: the system's bundle
    const QFileInfo info(m_extraCaFile);
    // Path, size and modification time stand for the file's content, as in
    // "ca.pem|1200|1700000000000". Replacing the file changes the key and causes a new read at the
    // next request, without a restart.
    const QString key = m_extraCaFile + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    if (key != m_trustKey) {
        const QByteArray extra = readFile(m_extraCaFile);
        if (extra.isEmpty())
            transportFailure(QStringLiteral("cannot read the CA file ") + m_extraCaFile);
        // A CA blob replaces libcurl's bundle file, so the system's roots go in with it.
        const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
        // cainfo is null when libcurl was built without a default bundle path; the extra file is
        // then the sole source of roots.
        QByteArray trust = version->cainfo ? readFile(QString::fromLocal8Bit(version->cainfo)) : QByteArray();
        // Without a line end here, the bundle's last END line and the extra file's BEGIN line
        // would run together and spoil the PEM text.
        if (!trust.isEmpty() && !trust.endsWith('\n'))
            trust.append('\n');
        trust.append(extra);
        m_trust = trust;
        // Stored only after the read succeeded, so a failed attempt leaves the old key in place
        // and the next request tries the file again.
        m_trustKey = key;
    }
    // CURL_BLOB_COPY makes libcurl take its own copy, so this local struct may go out of scope and
    // m_trust may be rebuilt later.
    curl_blob blob{m_trust.data(), size_t(m_trust.size()), CURL_BLOB_COPY};
    curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &blob);
}

// libcurl delivers one complete header line per call, including the blank line that ends the
// block, which is dropped here once its line end is removed.
size_t HttpClient::onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    QByteArray line(data, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line (after 100 Continue, say) starts the answer over.
        exchange->response.headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        // onBody needs this code while the transfer is still running. A status line without a
        // second field gives 0, which keeps the body away from the sink.
        exchange->response.code = parts.size() > 1 ? parts.at(1).toInt() : 0;
        // Searches for the space after the code: in "HTTP/1.1 200 OK" the spaces are at 8 and 12,
        // so the reason is the text from 13. A line without that space leaves the reason empty,
        // and execute then uses the standard phrase.
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        exchange->reason = reasonAt > 0 ? line.mid(reasonAt + 1).trimmed() : QByteArray();
    } else if (!line.isEmpty()) {
        exchange->response.headers.append(line);
    }
    // Must equal the size given; libcurl treats any other value as an error and ends the transfer.
    return size * count;
}

size_t HttpClient::onBody(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t n = size * count;
    // Tests the pointer first and then whether the function it points to is set, since execute
    // stores the address even of an empty sink. Pieces given to the sink are not counted against
    // maxBody.
    if (exchange->sink && *exchange->sink && exchange->response.code == 200)
        return (*exchange->sink)(data, qsizetype(n)) ? n : 0;
    // The check comes before the append, so memory never holds more than maxBody bytes of body.
    // With a limit of 100 and 95 held, a piece of 5 fits and a piece of 6 ends the transfer.
    if (exchange->response.body.size() + qsizetype(n) > exchange->maxBody) {
        exchange->tooLarge = true;
        return 0; // aborts the transfer
    }
    exchange->response.body.append(data, qsizetype(n));
    return n;
}

// Blocks until the answer is complete or has failed. Transport failures and statuses from 500 up
// are raised as AppError; other statuses, such as 404, come back as a normal response.
HttpResponse HttpClient::execute(const HttpRequest& request, const BodySink& sink)
{
    // Reset forgets the previous call's options but keeps the live connection and the
    // TLS session, which is the point of having one handle.
    curl_easy_reset(m_curl);

    Exchange exchange;
    exchange.sink = &sink;
    exchange.maxBody = m_maxBodySize;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(m_curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Has to come after the reset, which would discard the roots. It can throw, and at this point
    // no header list has been allocated that would be lost.
    applyTrust();
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout));
    // Seconds for the whole exchange, connecting included; a request value of 0 or less selects
    // the client's own limit.
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT,
                     long(request.transferTimeout > 0 ? request.transferTimeout : m_transferTimeout));
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &HttpClient::onHeader);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &HttpClient::onBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &exchange);

    curl_slist* headers = nullptr;
    // curl_slist_append copies each string, so temporaries such as the joined Content-Type line
    // below may be passed.
    for (const QByteArray& header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    const bool get = request.method == "GET";
    if (!get) {
        if (!request.contentType.isEmpty())
            headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).constData());
        // The service answers at once; waiting for "100 Continue" would only add a second.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        // Set before COPYPOSTFIELDS, which relies on it to know how many bytes to copy; a body
        // with zero bytes inside would otherwise be cut short.
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(m_curl, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        if (request.method != "POST")
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else {
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    }
    // libcurl keeps only the pointer to the list, so it must outlive curl_easy_perform; from here
    // on it is freed on every way out, the throws below included.
    const std::unique_ptr<curl_slist, SlistDeleter> headerList(headers);
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headerList.get());

    const CURLcode result = curl_easy_perform(m_curl);
    // errorText is a local array while the handle lives on, so libcurl must not keep its address.
    // The text itself remains readable below.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    // Comes before the test of result: refusing a piece also yields a write error, and the size
    // message is the more useful of the two.
    if (exchange.tooLarge)
        transportFailure(QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBodySize));
    // The buffer holds the detailed message if libcurl wrote one; an empty buffer falls back to
    // the general text for the code.
    if (result != CURLE_OK)
        transportFailure(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result)));

    HttpResponse response = std::move(exchange.response);
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    response.code = int(code);
    response.statusText = exchange.reason.isEmpty() ? reasonPhrase(response.code) : QString::fromUtf8(exchange.reason);
    // The answer's body and headers are dropped in this case; only the status text reaches the
    // caller, or "HTTP 599" for a code without any phrase.
    if (response.code >= 500)
        throw AppError(response.statusText.isEmpty() ? QStringLiteral("HTTP %1").arg(response.code)
                                                     : response.statusText);
    return response;
}

// Looks the code up in a fixed table by linear search. An unlisted code gives an empty string,
// which execute relies on when it chooses the text of its error.
QString HttpClient::reasonPhrase(int code)
{
    static const std::pair<int, const char*> phrases[] = {{100, "Continue"},
                                                          {101, "Switching Protocols"},
                                                          {200, "OK"},
                                                          {201, "Created"},
                                                          {202, "Accepted"},
                                                          {203, "Non-Authoritative Information"},
                                                          {204, "No Content"},
                                                          {205, "Reset Content"},
                                                          {206, "Partial Content"},
                                                          {300, "Multiple Choices"},
                                                          {301, "Moved Permanently"},
                                                          {302, "Found"},
                                                          {303, "See Other"},
                                                          {304, "Not Modified"},
                                                          {307, "Temporary Redirect"},
                                                          {308, "Permanent Redirect"},
                                                          {400, "Bad Request"},
                                                          {401, "Unauthorized"},
                                                          {402, "Payment Required"},
                                                          {403, "Forbidden"},
                                                          {404, "Not Found"},
                                                          {405, "Method Not Allowed"},
                                                          {406, "Not Acceptable"},
                                                          {407, "Proxy Authentication Required"},
                                                          {408, "Request Timeout"},
                                                          {409, "Conflict"},
                                                          {410, "Gone"},
                                                          {411, "Length Required"},
                                                          {412, "Precondition Failed"},
                                                          {413, "Content Too Large"},
                                                          {414, "URI Too Long"},
                                                          {415, "Unsupported Media Type"},
                                                          {416, "Range Not Satisfiable"},
                                                          {417, "Expectation Failed"},
                                                          {421, "Misdirected Request"},
                                                          {422, "Unprocessable Content"},
                                                          {425, "Too Early"},
                                                          {426, "Upgrade Required"},
                                                          {428, "Precondition Required"},
                                                          {429, "Too Many Requests"},
                                                          {431, "Request Header Fields Too Large"},
                                                          {451, "Unavailable For Legal Reasons"},
                                                          {500, "Internal Server Error"},
                                                          {501, "Not Implemented"},
                                                          {502, "Bad Gateway"},
                                                          {503, "Service Unavailable"},
                                                          {504, "Gateway Timeout"},
                                                          {505, "HTTP Version Not Supported"},
                                                          {511, "Network Authentication Required"}};
    for (const auto& [number, phrase] : phrases) {
        if (number == code)
            return QString::fromLatin1(phrase);
    }
    return QString();
}
