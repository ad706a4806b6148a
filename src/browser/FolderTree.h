#pragma once

#include <QMetaType>
#include <QString>

#include <utility>

// What a node of the folder tree stands for. A mailbox node carries the mailbox's name; a
// folder node its label-based name ("INBOX", ... for the fixed folders, the folder's own name
// for the user's folders), the Polish name shown, the label the service knows it by, and the
// folder's id and type in the service (empty when the answer gave none).
struct TNodeData
{
    TNodeData() = default;
    TNodeData(bool bold, QString name, QString plname, QString labeln, qint32 mboxidx, QString directoryId = {},
              QString type = {})
        : bold(bold), name(std::move(name)), plname(std::move(plname)), labeln(std::move(labeln)), mboxidx(mboxidx),
          directoryId(std::move(directoryId)), type(std::move(type))
    {
    }

    bool bold = false; // unread messages below
    QString name;
    QString plname;
    QString labeln;
    qint32 mboxidx = 0;
    QString directoryId;
    QString type; // "predefined", or "defined" for the user's own folders

    bool isUserFolder() const { return type == QLatin1String("defined"); }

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
    qint32 mboxidx = 0;  // never set
    QString directoryId; // the folder's id in the service (empty when the answer gave none)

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
