#pragma once

#include "browser/MailboxChecker.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"

// Service calls run as jobs; these helpers start one and wait for the signal that ends it.

// Folder loads run as service jobs; these start one and wait for its loadFinished (at most
// timeoutMs), returning the outcome it ended with. An outcome that starts no load (refused, no
// query) is returned as it is; a load that does not end in time gives Outcome::Refused.
MessageList::Outcome openAndWait(MessageList& list, int mbox_idx, const TNodeData& folder, int timeoutMs = 60000);
MessageList::Outcome refreshAndWait(MessageList& list, int timeoutMs = 60000);
// Waits for the running load (if any) to end; its outcome, or Loaded when none ran.
MessageList::Outcome waitForLoad(MessageList& list, int timeoutMs = 60000);

// Runs a check of the mailboxes and waits for its end; whether every call succeeded (false
// also when no check started or it did not end within timeoutMs).
bool checkAndWait(MailboxChecker& checker, int timeoutMs = 60000);

// Waits until the reader has shown what it was asked to show (its jobs have ended).
bool waitForShow(const MessageReader& reader, int timeoutMs = 60000);
