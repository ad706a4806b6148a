#pragma once

#include <QString>

class ServiceAccess;

// A mailbox's unread and total message counts over all its folders, as the folder tree's
// top-level node shows them.
struct MailboxCounts
{
    enum State { Counted, NotConfigured, Failed };
    State state = NotConfigured;
    qint64 unread = 0;
    qint64 total = 0;
};

// Asks the service for the mailbox's folders and adds up their counts. A mailbox without
// address or private key is not asked; an answer that is not a folder list counts as Failed
// (the gateway has told the user why). A folder entry without its counts raises the JSON
// reader's error.
MailboxCounts fetchMailboxCounts(ServiceAccess& service, int mbox_idx);

// "[NIESKONFIGUROWANA] " / "[BŁĄD] " + name + " (unread/total)".
QString mailboxNodeText(const QString& name, const MailboxCounts& counts);
