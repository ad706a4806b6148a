#pragma once

#include "browser/AttachmentDownloader.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"

// Service calls run as jobs; these helpers start one and wait for the signal that ends it.

// Folder loads run as service jobs; these start one and wait for its loadFinished (at most
// timeoutMs), returning the outcome it ended with. An outcome that starts no load (refused, no
// query) is returned as it is; a load that does not end in time gives Outcome::Refused.
MessageList::Outcome openAndWait(MessageList& list, int mbox_idx, const TNodeData& folder, int timeoutMs = 60000);
MessageList::Outcome refreshAndWait(MessageList& list, int timeoutMs = 60000);
MessageList::Outcome searchAndWait(MessageList& list, const SearchQuery& query, int timeoutMs = 60000);
// Waits for the running load (if any) to end; its outcome, or Loaded when none ran.
MessageList::Outcome waitForLoad(MessageList& list, int timeoutMs = 60000);

// Runs a check of the mailboxes and waits for its end; whether every call succeeded (false
// also when no check started or it did not end within timeoutMs).
bool checkAndWait(MailboxChecker& checker, int timeoutMs = 60000);

// Waits until the reader has shown what it was asked to show (its jobs have ended).
bool waitForShow(const MessageReader& reader, int timeoutMs = 60000);
// Waits until the reader's receive (if any) has ended.
bool waitForReceive(const MessageReader& reader, int timeoutMs = 60000);

// Shows a grid row through showRowLater and waits for the result: the message, with the failure
// that left no answer (empty when there was one).
struct ShowResult
{
    ShownMessage shown;
    QString failure;
};
ShowResult showAndWait(MessageReader& reader, const MessageGridModel& grid, int row, int timeoutMs = 60000);
// The message of showAndWait alone.
ShownMessage shownRow(MessageReader& reader, const MessageGridModel& grid, int row, int timeoutMs = 60000);
// Receives a row, or the ticked rows, and waits for the end of the receive.
MessageReader::Received receiveAndWait(MessageReader& reader, MessageGridModel& grid, int row, int timeoutMs = 60000);
MessageReader::Received receiveTickedAndWait(MessageReader& reader, MessageGridModel& grid, int timeoutMs = 60000);
// Fetches a message in full (with its evidences when asked) and waits for it.
ShowResult fetchAndWait(MessageReader& reader, const QString& messageid, int mbox_idx, bool isrcvdate,
                        bool withEvidences, int timeoutMs = 60000);

// Starts a download and waits for what became of it; a download that could not start or did not
// end in time is Failed with a text saying so.
AttachmentFile downloadAndWait(AttachmentDownloader& downloader, const TMsgFileList& att, const QString& folder,
                               int timeoutMs = 120000);
AttachmentFile downloadFileAndWait(AttachmentDownloader& downloader, int mbox_idx, const QString& resource,
                                   const QString& path, int timeoutMs = 120000);
