#pragma once

#include "browser/FolderTreeModel.h"
#include "service/ClockOffset.h"
#include "service/ServiceAccess.h"

// The service's calls as jobs, started and waited for, for tests that look at one call's
// outcome: each waits (at most timeoutMs) for the job's end and returns what the program makes
// of it. A job that does not end in time is cancelled and counts as a failure.

// A call for the user: the parsed body, or an empty value after the gateway told the user what
// went wrong; a failure without an answer is raised as AppError.
JsonValue getrequest(ServiceAccess& service, const QString& url, int mbox_idx, const RequestParams& params = {},
                     const QString& postget = QStringLiteral("get"), const QString& body = QString(),
                     int timeoutMs = 120000);
// A quiet call: the answer, or why there is none; nothing shown.
QuietAnswer quietrequest(ServiceAccess& service, const QString& url, int mbox_idx, const RequestParams& params = {},
                         int timeoutMs = 120000);
// A token renewal for the mailbox at that position; a failure is raised as AppError.
void get_mboxtoken(ServiceAccess& service, int mbox_idx, int timeoutMs = 120000);
// A raw request with the mailbox's token; the body of a 200 answer goes to the sink. A failure
// is raised as AppError.
HttpResponse authorizedExchange(ServiceAccess& service, HttpRequest request, int mbox_idx,
                                const HttpClient::BodySink& sink = {}, int timeoutMs = 120000);
// Starts the clock query and waits for the offset.
qint32 gettimeoffset(ServiceAccess& service, int timeoutMs = 120000);
qint32 gettimeoffset(ClockOffset& clock, int timeoutMs = 120000);
// The tree built from the service's answers, asked one mailbox after the other.
void rebuildTree(FolderTreeModel& tree, ServiceAccess& service, int timeoutMs = 120000);
