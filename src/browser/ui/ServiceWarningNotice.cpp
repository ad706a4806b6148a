/*
 * Shows the first non-blank warning, then ignores the rest.
 */
#include "browser/ui/ServiceWarningNotice.h"

#include "store/Dialogs.h"

void ServiceWarningNotice::serviceWarning(const QString& text)
{
    if (m_shown || text.trimmed().isEmpty())
        return;
    // Set before the box opens, so a warning arriving meanwhile opens no second one.
    m_shown = true;
    MojDBox(QStringLiteral("Komunikat usługi e-Doręczeń:\n") + text.trimmed(), QStringLiteral("Uwaga"), mtWarning,
            {mbOK}, mbOK);
}
