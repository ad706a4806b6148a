/*
 * Passes an address to the installed handler, or to QDesktopServices while there is none; a
 * function-local static holds the handler.
 */
#include "ui/UrlOpener.h"

#include <QDesktopServices>

UrlOpener::Handler& UrlOpener::handler()
{
    static Handler installed;
    return installed;
}

void UrlOpener::open(const QUrl& url)
{
    if (const Handler& h = handler())
        h(url);
    else
        QDesktopServices::openUrl(url);
}

void UrlOpener::setHandler(Handler handler)
{
    UrlOpener::handler() = std::move(handler);
}
