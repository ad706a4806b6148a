/*
 * Forms the documentation address from the settings and passes it to a replaceable opener, the one
 * way out for every caller of open(), F1 included.
 */
#include "mailboxes/DocumentationPage.h"

#include "app/Tfm_msglist.h"
#include "store/Settings.h"

#include <QShortcut>
#include <QWidget>

std::function<void(const QString&)> DocumentationPage::opener = &Tfm_msglist::OpenURL;

QString DocumentationPage::url()
{
    return settings().docsUrl() + QStringLiteral("/");
}

void DocumentationPage::open()
{
    // With an empty opener the call does nothing.
    if (opener)
        opener(url());
}

void DocumentationPage::bindHelpKey(QWidget* window)
{
    // The window owns the shortcut, so both go together.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
    f1->setObjectName(QStringLiteral("helpKey"));
    f1->setContext(Qt::WindowShortcut);
    QObject::connect(f1, &QShortcut::activated, window, &DocumentationPage::open);
}
