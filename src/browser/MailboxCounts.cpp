/*
 * Asks the service for one mailbox's folder numbers, sums them into a MailboxCounts, and builds a
 * tree caption in which the state picks the prefix.
 */
#include "browser/MailboxCounts.h"

#include "service/ServiceAccess.h"
#include "store/Config.h"

MailboxCounts fetchMailboxCounts(ServiceAccess& service, int mbox_idx)
{
    const TSkrzynka& mbox = mboxes.at(mbox_idx);
    MailboxCounts counts;
    // The defaults serve as the answer here, since a fresh MailboxCounts already says
    // NotConfigured.
    if (mbox.address.trimmed().isEmpty() || mbox.keyprv.trimmed().isEmpty())
        return counts;
    const JsonValue folders =
        service.getrequest(service.uaapibase() + mbox.address + QStringLiteral("/numberMessages"), mbox_idx);
    if (!folders.is_array()) {
        counts.state = MailboxCounts::Failed;
        return counts;
    }
    counts.state = MailboxCounts::Counted;
    // Folders of 2/10 and 1/5 add up to 3/15; an empty array stays Counted with 0/0.
    for (const JsonValue& folder : folders) {
        counts.unread += jsonInt(folder, "numberOfUnreadMessages");
        counts.total += jsonInt(folder, "total");
    }
    return counts;
}

QString mailboxNodeText(const QString& name, const MailboxCounts& counts)
{
    QString prefix;
    if (counts.state == MailboxCounts::NotConfigured)
        prefix = QStringLiteral("[NIESKONFIGUROWANA] ");
    else if (counts.state == MailboxCounts::Failed)
        prefix = QStringLiteral("[BŁĄD] ");
    // arg() applies to the literal alone, so a "%1" inside name is left as it is.
    return prefix + name + QStringLiteral(" (%1/%2)").arg(counts.unread).arg(counts.total);
}
