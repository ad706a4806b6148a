/*
 * Carries one HTTPS request through a libcurl easy handle that the caller owns and runs. setUp
 * configures the handle and gives it raw pointers into this object, onHeader and onBody fill the
 * object during the transfer, and finish turns the result into a response or an AppError. The
 * object must therefore stay in place until the transfer has ended. onHeader has to see the status
 * line before onBody runs, because the parsed code decides whether a piece goes to the sink or
 * into memory.
 */
#include "service/CurlExchange.h"

#include "store/AppError.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

[[noreturn]] void transportFailure(const QString& detail)
{
    throw AppError(QStringLiteral("REST request failed: ") + detail);
}

} // namespace

// libcurl does not copy the header list or take over the form, so the transfer must be over before
// this runs. Each of these calls accepts null, which covers an exchange that had no headers, form
// or store.
CurlExchange::~CurlExchange()
{
    curl_slist_free_all(m_headers);
    curl_mime_free(m_form);
    X509_STORE_free(m_trust);
}

// libcurl calls this while preparing a TLS connection, before the handshake. The set1 variant
// takes a reference of its own, so the one held in m_trust remains ours to free.
CURLcode CurlExchange::onSslContext(CURL*, void* context, void* store)
{
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

void CurlExchange::setUpForm(CURL* curl, const QList<HttpFormPart>& parts)
{
    // Kept in the member before any part is added, so that the destructor frees the form if an
    // unreadable file throws below.
    m_form = curl_mime_init(curl);
    for (const HttpFormPart& part : parts) {
        curl_mimepart* field = curl_mime_addpart(m_form);
        curl_mime_name(field, part.name.constData());
        if (part.filePath.isEmpty()) {
            // libcurl copies the bytes here, and the explicit size lets a value contain zero
            // bytes.
            curl_mime_data(field, part.data.constData(), size_t(part.data.size()));
            continue;
        }
        // libcurl reads the file as it sends it; a file that cannot be opened fails the
        // transfer with libcurl's own message.
        if (curl_mime_filedata(field, part.filePath.toLocal8Bit().constData()) != CURLE_OK)
            transportFailure(QStringLiteral("cannot read %1").arg(part.filePath));
        // Has to follow curl_mime_filedata, which names the part after the local file; this
        // replaces that name.
        curl_mime_filename(field, part.fileName.constData());
        if (!part.contentType.isEmpty())
            curl_mime_type(field, part.contentType.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, m_form);
}

qint64 CurlExchange::sent(CURL* curl)
{
    curl_off_t value = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &value);
    return qint64(value);
}

qint64 CurlExchange::toSend(CURL* curl)
{
    curl_off_t value = 0;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &value);
    // libcurl reports -1 for an unknown size, which becomes 0 here.
    return qint64(qMax<curl_off_t>(value, 0));
}

void CurlExchange::setUp(CURL* curl, const HttpRequest& request, const Limits& limits, X509_STORE* trust,
                         HttpClient::BodySink sink)
{
    m_sink = std::move(sink);
    m_maxBody = limits.maxBodySize;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust) {
        // The roots come from the shared store alone, not from a file read again per connection.
        X509_STORE_up_ref(trust);
        // The new reference is taken before the old one is dropped, so passing the store already
        // held cannot destroy it.
        X509_STORE_free(m_trust);
        m_trust = trust;
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        // libcurl's own cache of a store would put the first connection's store on every later
        // one, whatever roots they were given.
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &CurlExchange::onSslContext);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, m_trust);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(limits.connectTimeout));
    // A request's own limit wins when positive: 300 gives 300 seconds, while 0 falls back to the
    // limits' value, 60 by default.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT,
                     long(request.transferTimeout > 0 ? request.transferTimeout : limits.transferTimeout));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorText);
    if (request.once) {
        // The first option keeps the request off a pooled connection, the second closes its
        // connection afterwards so that no later request picks it up.
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlExchange::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);

    for (const QByteArray& header : request.headers)
        m_headers = curl_slist_append(m_headers, header.constData());
    // Parts take precedence over the method and body: even a GET with parts carries the form, and
    // request.body and contentType are then ignored.
    if (!request.parts.isEmpty()) {
        // The form sets its own content type with the boundary.
        m_headers = curl_slist_append(m_headers, "Expect:");
        setUpForm(curl, request.parts);
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else if (request.method != "GET") {
        if (!request.contentType.isEmpty())
            m_headers = curl_slist_append(m_headers, ("Content-Type: " + request.contentType).constData());
        // The service answers at once; waiting for "100 Continue" would only add a second.
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes; without it the
        // body would end at its first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers);
}

HttpResponse CurlExchange::finish(CURL* curl, CURLcode result)
{
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // Checked before result, since the abort in onBody also surfaces as a libcurl write error,
    // whose message would hide the real cause.
    if (m_tooLarge)
        transportFailure(QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBody));
    if (result != CURLE_OK)
        transportFailure(QString::fromUtf8(m_errorText[0] ? m_errorText : curl_easy_strerror(result)));

    // Moves the collected answer out, so finish is good for one call per exchange.
    HttpResponse response = std::move(m_response);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response.code = int(code);
    response.statusText = m_reason.isEmpty() ? HttpClient::reasonPhrase(response.code) : QString::fromUtf8(m_reason);
    // Statuses below 500, 4xx included, are returned for the caller to judge. A 503 without a
    // reason raises "Service Unavailable"; 599, which has no standard phrase, raises "HTTP 599".
    if (response.code >= 500)
        throw AppError(response.statusText.isEmpty() ? QStringLiteral("HTTP %1").arg(response.code)
                                                     : response.statusText);
    return response;
}

size_t CurlExchange::onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<CurlExchange*>(user);
    QByteArray line(data, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line (after 100 Continue, say) starts the answer over.
        exchange->m_response.headers.clear();
        exchange->m_expected = -1;
        const QList<QByteArray> parts = line.split(' ');
        exchange->m_response.code = parts.size() > 1 ? parts.at(1).toInt() : 0;
        // Finds the second space. In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the
        // reason starts at 13; without a second space the reason stays empty.
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        exchange->m_reason = reasonAt > 0 ? line.mid(reasonAt + 1).trimmed() : QByteArray();
    } else if (!line.isEmpty()) {
        static const QByteArray lengthName = QByteArrayLiteral("content-length:");
        // Header names are case-insensitive, hence the lower-casing. A length that is not a number
        // or is negative leaves m_expected as it was.
        if (line.size() > lengthName.size() && line.left(lengthName.size()).toLower() == lengthName) {
            bool ok = false;
            const qint64 length = line.mid(lengthName.size()).trimmed().toLongLong(&ok);
            if (ok && length >= 0)
                exchange->m_expected = length;
        }
        exchange->m_response.headers.append(line);
    }
    return size * count;
}

size_t CurlExchange::onBody(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<CurlExchange*>(user);
    const size_t n = size * count;
    // Counted before the piece is accepted, so a piece that is then refused is included.
    exchange->m_received += qint64(n);
    // The size limit does not apply to a sink. Returning a count other than n makes libcurl abort,
    // which finish reports as a transport failure.
    if (exchange->m_sink && exchange->m_response.code == 200)
        return exchange->m_sink(data, qsizetype(n)) ? n : 0;
    // A body of exactly m_maxBody bytes still passes. With a limit of 100 and 90 bytes held, a
    // piece of 10 is kept and one of 11 is refused whole.
    if (exchange->m_response.body.size() + qsizetype(n) > exchange->m_maxBody) {
        exchange->m_tooLarge = true;
        return 0; // aborts the transfer
    }
    exchange->m_response.body.append(data, qsizetype(n));
    return n;
}
