#pragma once

#include <QUrl>

#include <functional>

// The one way the program hands an address (a web page, a "mailto:" link) to the desktop:
// the default browser or mail program opens it in a normal window and the result is not
// checked. Tests install their own handler to see what would have been opened.
class UrlOpener
{
public:
    using Handler = std::function<void(const QUrl&)>;

    static void open(const QUrl& url);
    // An empty handler gives the desktop's back.
    static void setHandler(Handler handler);

private:
    static Handler& handler();
};
