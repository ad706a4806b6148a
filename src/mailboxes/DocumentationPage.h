#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's documentation page, opened from the help buttons and F1 of the mailbox
// windows.
class DocumentationPage
{
public:
    static QString url();
    static void open();
    // Makes F1 open the page wherever the focus is inside the window, before any of its
    // controls sees the key.
    static void bindHelpKey(QWidget* window);

    // Opens an address in the default browser; tests replace it to see what would open.
    static std::function<void(const QString&)> opener;
};
