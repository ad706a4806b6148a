/*
 * Builds the documentation address from the settings and opens it through UrlOpener, on request or
 * on F1.
 */
#include "ui/DocumentationPage.h"

#include "store/Settings.h"
#include "ui/UrlOpener.h"

#include <QShortcut>
#include <QWidget>

QUrl DocumentationPage::url()
{
    return QUrl(settings().docsUrl() + QStringLiteral("/"));
}

void DocumentationPage::open()
{
    UrlOpener::open(url());
}

void DocumentationPage::bindHelpKey(QWidget* window)
{
    // The window owns the shortcut and deletes it with itself.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
    f1->setObjectName(QStringLiteral("helpKey"));
    f1->setContext(Qt::WindowShortcut);
    QObject::connect(f1, &QShortcut::activated, window, &DocumentationPage::open);
}
