#pragma once

#include <Qt>

// The roles the browser's models answer besides Qt's own. The models are core code and know
// neither fonts nor pictures: they state the facts, the views draw them.
namespace BrowserRoles {
enum : int
{
    BoldRole = Qt::UserRole + 1, // bool: the text is drawn bold
    ImageIndexRole,              // int: the picture of ImageList1; no value where there is none
    NodeDataRole,                // TNodeData of a tree node; no value where the node has none
    MailboxIndexRole,            // int: the mailbox (its position in mboxes) a node or a row belongs to
    AlertRole,                   // bool: the text is a warning (drawn red)
};
}
