#pragma once

#include <QMetaType>
#include <QString>

// What a node of the folder tree stands for. A mailbox node carries the mailbox's name; a
// folder node its label-based name ("INBOX", ... for the fixed folders, the folder's own name
// for the user's folders), the Polish name shown and the label the service knows it by.
struct TNodeData
{
    bool bold = false; // unread messages below
    QString name;
    QString plname;
    QString labeln;
    qint32 mboxidx = 0;

    bool operator==(const TNodeData&) const = default;
};
Q_DECLARE_METATYPE(TNodeData)

// A folder that messages can be moved to: a mailbox's inbox and its own ("defined") folders.
struct TFolder
{
    qint32 mbox_idx = 0;
    QString name;
    QString plname;
    QString labeln;
    qint32 mboxidx = 0; // never set

    bool operator==(const TFolder&) const = default;
};

// Pictures of ImageList1 that the tree and the grid show.
enum ImageIndex : int
{
    imgDraft = 1,
    imgFolder = 2,
    imgInbox = 3,
    imgMailbox = 4,
    imgSent = 5,
    imgTrash = 6,
    imgNotOpened = 14,
    imgOpened = 15,
    imgForwarded = 16,
};

// The drafts folder's name. The service lists drafts elsewhere than other folders.
inline const QString DraftsFolderName = QStringLiteral("DRAFT");
