#include "AsyncWaits.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

MessageList::Outcome startAndWait(MessageList& list, const std::function<MessageList::Outcome()>& start, int timeoutMs)
{
    QSignalSpy finished(&list, &MessageList::loadFinished);
    const MessageList::Outcome started = start();
    if (started != MessageList::Outcome::Started && finished.isEmpty())
        return started;
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return MessageList::Outcome::Refused;
    return finished.last().at(0).value<MessageList::Outcome>();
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
    if (!list.isLoading())
        return MessageList::Outcome::Loaded;
    QSignalSpy finished(&list, &MessageList::loadFinished);
    if (!finished.wait(timeoutMs))
        return MessageList::Outcome::Refused;
    return finished.last().at(0).value<MessageList::Outcome>();
}

bool checkAndWait(MailboxChecker& checker, int timeoutMs)
{
    QSignalSpy checked(&checker, &MailboxChecker::checked);
    if (!checker.checkNow())
        return false;
    if (checked.isEmpty() && !checked.wait(timeoutMs))
        return false;
    return checked.last().at(0).toBool();
}

bool waitForShow(const MessageReader& reader, int timeoutMs)
{
    return QTest::qWaitFor([&] { return !reader.isShowing(); }, timeoutMs);
}
