#pragma once

#include <QUrl>

class QWidget;

// The program's documentation page, opened from the help buttons and F1 of the mailbox
// windows.
class DocumentationPage
{
public:
    static QUrl url();
    static void open();
    // Makes F1 open the page wherever the focus is inside the window, before any of its
    // controls sees the key.
    static void bindHelpKey(QWidget* window);
};
