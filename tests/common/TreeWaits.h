#pragma once

#include "browser/ui/FolderTreePanel.h"

#include <QSignalSpy>

// The tree's rebuild runs as service jobs. Starts one and waits for its end (at most
// timeoutMs); false when none started or it did not end in time.
inline bool refreshTreeAndWait(FolderTreePanel& tree, bool keepstate, int timeoutMs = 60000)
{
    QSignalSpy done(&tree, &FolderTreePanel::foldersRefreshed);
    if (!tree.refresh_folders(keepstate))
        return false;
    return !done.isEmpty() || done.wait(timeoutMs);
}

// Waits for a running rebuild (if any) to end.
inline bool waitForTree(FolderTreePanel& tree, int timeoutMs = 60000)
{
    if (!tree.isRefreshing())
        return true;
    QSignalSpy done(&tree, &FolderTreePanel::foldersRefreshed);
    return done.wait(timeoutMs);
}
