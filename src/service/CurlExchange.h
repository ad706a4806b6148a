#pragma once

#include "service/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <memory>

typedef struct x509_store_st X509_STORE;

// One request's state inside a libcurl easy handle, shared by the blocking client and the
// transfer engine: the options every service request gets (https only, no redirects, peers
// verified, bounded times), the answer's status line, headers and body as they arrive, and
// the failure rules the rest of the program relies on.
class CurlExchange
{
public:
    struct Limits
    {
        int connectTimeout = 15;
        int transferTimeout = 60; // used when the request names none
        qsizetype maxBodySize = 64 * 1024 * 1024;
    };

    CurlExchange() = default;
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // Sets every option of the request on curl (reset first by the caller). trust: the store of
    // roots to verify against (the exchange keeps a reference while it lives), null for
    // libcurl's own. The sink, when set, takes the body of a 200 answer.
    void setUp(CURL* curl, const HttpRequest& request, const Limits& limits, X509_STORE* trust,
               HttpClient::BodySink sink);
    // The answer after the transfer ended with result. Raises AppError for a transport failure
    // ("REST request failed: <libcurl's message>": connection, TLS, time-out, a cut or
    // oversized answer) and, with the answer's status text, for a status of 500 or more.
    HttpResponse finish(CURL* curl, CURLcode result);

    // Body bytes received so far (kept or given to the sink), and the announced length (-1
    // while unknown).
    qint64 received() const { return m_received; }
    qint64 expected() const { return m_expected; }
    // Request body bytes sent so far, and their total (0 without a body).
    static qint64 sent(CURL* curl);
    static qint64 toSend(CURL* curl);

private:
    // A multipart body whose file parts libcurl reads from disk as it sends them.
    void setUpForm(CURL* curl, const QList<HttpFormPart>& parts);
    // Gives a new TLS context the shared store of roots.
    static CURLcode onSslContext(CURL* curl, void* context, void* store);
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);

    HttpResponse m_response;
    HttpClient::BodySink m_sink;
    QByteArray m_reason;
    qsizetype m_maxBody = 0;
    bool m_tooLarge = false;
    qint64 m_received = 0;
    qint64 m_expected = -1;
    char m_errorText[CURL_ERROR_SIZE] = {};
    curl_slist* m_headers = nullptr;
    curl_mime* m_form = nullptr;
    X509_STORE* m_trust = nullptr;
};
