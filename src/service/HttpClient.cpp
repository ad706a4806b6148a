/*
 * Provides two stateless helpers for the HTTP code: a guard that initialises libcurl a single time
 * per process, and a lookup from a status code to its English reason phrase. The two are
 * independent of each other, and the phrase lookup needs no libcurl set-up. The only state kept
 * between calls is the once flag and a constant table, both local to their functions, so either
 * helper may be called from several threads.
 */
#include "service/HttpClient.h"

#include <curl/curl.h>
#include <mutex>
#include <utility>

// Cheap to call repeatedly: after the first call it only checks the flag. It has to come before
// the first easy or multi handle, because libcurl otherwise initialises itself implicitly when a
// handle is created, which is not thread-safe in every build of the library.
void HttpClient::ensureCurlGlobal()
{
    // Must stay static: a flag created anew on each call would let the initialisation run every
    // time.
    static std::once_flag once;
    // Threads that arrive while the first call is still running block here until it ends, so none
    // of them goes on with libcurl half set up.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Exact match only: an unlisted code does not fall back to the general meaning of its class, so
// 299 gives an empty text, not "OK".
QString HttpClient::reasonPhrase(int code)
{
    // The ascending order is for the reader; the search does not rely on it. Keep each code
    // unique, since the first match wins, and keep the phrases Latin-1, since they are decoded as
    // such below.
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
    // A linear scan is enough for a table this small; 404, for example, is compared with each
    // entry from 100 upwards until its own matches.
    for (const auto& [number, phrase] : phrases) {
        if (number == code)
            return QString::fromLatin1(phrase);
    }
    // A null string, for which isEmpty() is true, tells the caller that the table has no phrase;
    // code 0, the default of HttpResponse, ends here too.
    return QString();
}
