/*
 * Turns asynchronous service jobs into blocking calls for tests, by running the event loop until
 * the job reports its end or the time runs out. Folder loads, mailbox checks and downloads report
 * by signal, so a QSignalSpy is attached before the start and its last record gives the result.
 * Showing, receiving and fetching report through a callback that fills an optional, which
 * waitForValue watches. After such a wait the job is cancelled, so a late answer does not reach a
 * caller that has moved on.
 */
#include "AsyncWaits.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "store/Config.h"

namespace {

// The spy exists before start() runs, so an end reported during the call itself is recorded too.
// That recorded outcome then takes precedence over the one start() returned.
MessageList::Outcome startAndWait(MessageList& list, const std::function<MessageList::Outcome()>& start, int timeoutMs)
{
    QSignalSpy finished(&list, &MessageList::loadFinished);
    const MessageList::Outcome started = start();
    if (started != MessageList::Outcome::Started && finished.isEmpty())
        return started;
    // wait() looks for a further emission, so it would sit out the whole timeout if the signal had
    // already come; hence the check for an empty spy first.
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return MessageList::Outcome::Refused;
    return finished.last().at(0).value<MessageList::Outcome>();
}

// Taken by reference because the callback fills it while the event loop runs here. On a timeout
// the result is a default-built T, so T needs a default constructor.
template <typename T> T waitForValue(std::optional<T>& value, int timeoutMs)
{
    if (!value)
        QTest::qWaitFor([&] { return value.has_value(); }, timeoutMs);
    return value.value_or(T());
}

// The two failures made here differ by their text, which tells a refused start from a download
// that never ended; other results come from the finished signal unchanged.
AttachmentFile downloadWith(AttachmentDownloader& downloader, const std::function<bool()>& start, int timeoutMs)
{
    QSignalSpy finished(&downloader, &AttachmentDownloader::finished);
    if (!start())
        return AttachmentFile{AttachmentFile::Failed, QString(), QStringLiteral("not started")};
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return AttachmentFile{AttachmentFile::Failed, QString(), QStringLiteral("no end in time")};
    return finished.last().at(0).value<AttachmentFile>();
}

} // namespace

MessageList::Outcome openAndWait(MessageList& list, int mbox_idx, const TNodeData& folder, int timeoutMs)
{
    return startAndWait(
        list, [&] { return list.openFolder(mbox_idx, folder); }, timeoutMs);
}

MessageList::Outcome refreshAndWait(MessageList& list, int timeoutMs)
{
    return startAndWait(
        list, [&] { return list.refresh_msglist(); }, timeoutMs);
}

MessageList::Outcome waitForLoad(MessageList& list, int timeoutMs)
{
    // With no load running no signal would come, and the wait would last the full timeout.
    if (!list.isLoading())
        return MessageList::Outcome::Loaded;
    QSignalSpy finished(&list, &MessageList::loadFinished);
    if (!finished.wait(timeoutMs))
        return MessageList::Outcome::Refused;
    return finished.last().at(0).value<MessageList::Outcome>();
}

MessageList::Outcome searchAndWait(MessageList& list, const SearchQuery& query, int timeoutMs)
{
    return startAndWait(
        list, [&] { return list.openSearch(query); }, timeoutMs);
}

// A true result needs three things: the check started, it ended in time, and its signal carried
// true.
bool checkAndWait(MailboxChecker& checker, int timeoutMs)
{
    QSignalSpy checked(&checker, &MailboxChecker::checked);
    if (!checker.checkNow())
        return false;
    if (checked.isEmpty() && !checked.wait(timeoutMs))
        return false;
    return checked.last().at(0).toBool();
}

// Returns at once when nothing is being shown; false means the time ran out.
bool waitForShow(const MessageReader& reader, int timeoutMs)
{
    return QTest::qWaitFor([&] { return !reader.isShowing(); }, timeoutMs);
}

bool waitForReceive(const MessageReader& reader, int timeoutMs)
{
    return QTest::qWaitFor([&] { return !reader.isReceiving(); }, timeoutMs);
}

// A timeout gives an empty message and also an empty failure text, so a caller must look at the
// message to know that something was obtained.
ShowResult showAndWait(MessageReader& reader, const MessageGridModel& grid, int row, int timeoutMs)
{
    std::optional<ShowResult> result;
    reader.showRowLater(grid, row, [&result](const ShownMessage& shown, const QString& failure) {
        result = ShowResult{shown, failure};
    });
    const ShowResult value = waitForValue(result, timeoutMs);
    reader.cancelShow(); // nothing may call back into this frame later
    return value;
}

ShownMessage shownRow(MessageReader& reader, const MessageGridModel& grid, int row, int timeoutMs)
{
    return showAndWait(reader, grid, row, timeoutMs).shown;
}

namespace {
// The callback shares ownership of the result, so it stays valid even if the callback outlives
// this frame. A start that returns false gives a default Received without waiting.
MessageReader::Received receiveWith(MessageReader& reader, const std::function<bool(MessageReader::ReceiveDone)>& start,
                                    int timeoutMs)
{
    auto result = std::make_shared<std::optional<MessageReader::Received>>();
    if (!start([result](const MessageReader::Received& received) { *result = received; }))
        return MessageReader::Received();
    // Copied before the cancel, so nothing the cancel sets off can change what is returned.
    const MessageReader::Received value = waitForValue(*result, timeoutMs);
    reader.cancelReceive();
    return value;
}
} // namespace

MessageReader::Received receiveAndWait(MessageReader& reader, MessageGridModel& grid, int row, int timeoutMs)
{
    return receiveWith(
        reader, [&](MessageReader::ReceiveDone done) { return reader.receiveRow(grid, row, std::move(done)); },
        timeoutMs);
}

MessageReader::Received receiveTickedAndWait(MessageReader& reader, MessageGridModel& grid, int timeoutMs)
{
    return receiveWith(
        reader, [&](MessageReader::ReceiveDone done) { return reader.receiveTicked(grid, std::move(done)); },
        timeoutMs);
}

// The position is turned into the mailbox's uid before the call, so the fetch is tied to the
// mailbox and not to its place in the list.
ShowResult fetchAndWait(MessageReader& reader, const QString& messageid, int mbox_idx, bool isrcvdate,
                        bool withEvidences, int timeoutMs)
{
    auto result = std::make_shared<std::optional<ShowResult>>();
    QPointer<MessageFetch> fetch = reader.fetchLater(messageid, mailboxUid(mbox_idx), isrcvdate, withEvidences, &reader,
                                                     [result](const ShownMessage& shown, const QString& failure) {
                                                         *result = ShowResult{shown, failure};
                                                     });
    const ShowResult value = waitForValue(*result, timeoutMs);
    // The QPointer turns null once the fetch object is destroyed, so cancel() is called just on
    // one that still exists.
    if (fetch)
        fetch->cancel();
    return value;
}

AttachmentFile downloadAndWait(AttachmentDownloader& downloader, const TMsgFileList& att, const QString& folder,
                               int timeoutMs)
{
    return downloadWith(
        downloader, [&] { return downloader.start_att(att, folder); }, timeoutMs);
}

// Differs from downloadAndWait in its start alone: the mailbox position, resource and target path
// are given directly instead of an attachment record.
AttachmentFile downloadFileAndWait(AttachmentDownloader& downloader, int mbox_idx, const QString& resource,
                                   const QString& path, int timeoutMs)
{
    return downloadWith(
        downloader, [&] { return downloader.start_file(mbox_idx, resource, path); }, timeoutMs);
}
