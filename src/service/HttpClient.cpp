#include "service/HttpClient.h"

#include "store/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>
#include <memory>
#include <mutex>

struct HttpClient::Exchange
{
    HttpResponse response;
    const BodySink* sink = nullptr;
    QByteArray reason;
};

namespace {

[[noreturn]] void transportFailure(const QString& detail)
{
    throw AppError(QStringLiteral("REST request failed: ") + detail);
}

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
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
    if (!m_curl)
        transportFailure(QStringLiteral("libcurl could not be initialised"));
}

HttpClient::~HttpClient()
{
    curl_easy_cleanup(m_curl);
}

void HttpClient::applyTrust()
{
    if (m_extraCaFile.isEmpty())
        return; // libcurl's own default: the system's bundle
    const QFileInfo info(m_extraCaFile);
    const QString key = m_extraCaFile + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    if (key != m_trustKey) {
        const QByteArray extra = readFile(m_extraCaFile);
        if (extra.isEmpty())
            transportFailure(QStringLiteral("cannot read the CA file ") + m_extraCaFile);
        // A CA blob replaces libcurl's bundle file, so the system's roots go in with it.
        const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
        QByteArray trust = version->cainfo ? readFile(QString::fromLocal8Bit(version->cainfo)) : QByteArray();
        if (!trust.isEmpty() && !trust.endsWith('\n'))
            trust.append('\n');
        trust.append(extra);
        m_trust = trust;
        m_trustKey = key;
    }
    curl_blob blob{m_trust.data(), size_t(m_trust.size()), CURL_BLOB_COPY};
    curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &blob);
}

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
        exchange->response.code = parts.size() > 1 ? parts.at(1).toInt() : 0;
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        exchange->reason = reasonAt > 0 ? line.mid(reasonAt + 1).trimmed() : QByteArray();
    } else if (!line.isEmpty()) {
        exchange->response.headers.append(line);
    }
    return size * count;
}

size_t HttpClient::onBody(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (exchange->sink && *exchange->sink && exchange->response.code / 100 == 2)
        return (*exchange->sink)(data, qsizetype(n)) ? n : 0;
    exchange->response.body.append(data, qsizetype(n));
    return n;
}

HttpResponse HttpClient::execute(const HttpRequest& request, const BodySink& sink)
{
    // Reset forgets the previous call's options but keeps the live connection and the
    // TLS session, which is the point of having one handle.
    curl_easy_reset(m_curl);

    Exchange exchange;
    exchange.sink = &sink;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(m_curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    applyTrust();
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout));
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, long(request.transferTimeout > 0 ? request.transferTimeout
                                                                               : m_transferTimeout));
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &HttpClient::onHeader);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &HttpClient::onBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &exchange);

    curl_slist* headers = nullptr;
    for (const QByteArray& header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    const bool get = request.method == "GET";
    if (!get) {
        if (!request.contentType.isEmpty())
            headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).constData());
        // The service answers at once; waiting for "100 Continue" would only add a second.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(m_curl, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        if (request.method != "POST")
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else {
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    }
    const std::unique_ptr<curl_slist, SlistDeleter> headerList(headers);
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headerList.get());

    const CURLcode result = curl_easy_perform(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    if (result != CURLE_OK)
        transportFailure(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result)));

    HttpResponse response = std::move(exchange.response);
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    response.code = int(code);
    response.statusText = exchange.reason.isEmpty() ? reasonPhrase(response.code) : QString::fromUtf8(exchange.reason);
    if (response.code >= 500)
        throw AppError(response.statusText.isEmpty() ? QStringLiteral("HTTP %1").arg(response.code)
                                                     : response.statusText);
    return response;
}

QString HttpClient::reasonPhrase(int code)
{
    switch (code) {
    case 100: return QStringLiteral("Continue");
    case 101: return QStringLiteral("Switching Protocols");
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 203: return QStringLiteral("Non-Authoritative Information");
    case 204: return QStringLiteral("No Content");
    case 205: return QStringLiteral("Reset Content");
    case 206: return QStringLiteral("Partial Content");
    case 300: return QStringLiteral("Multiple Choices");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    case 413: return QStringLiteral("Content Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 417: return QStringLiteral("Expectation Failed");
    case 421: return QStringLiteral("Misdirected Request");
    case 422: return QStringLiteral("Unprocessable Content");
    case 425: return QStringLiteral("Too Early");
    case 426: return QStringLiteral("Upgrade Required");
    case 428: return QStringLiteral("Precondition Required");
    case 429: return QStringLiteral("Too Many Requests");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    case 511: return QStringLiteral("Network Authentication Required");
    default: break;
    }
    return QString();
}
