/*
 * Runs a background check as a chain of asynchronous calls over a queue of mailbox identities.
 * nextStep takes one identity at a time, call sends the request, and the handler of the answer
 * returns to nextStep, so at most one request of a check is under way. A first round compares
 * inbox counts with m_baseline and announces new letters; a second round, when the day's reminders
 * are still due, looks for notices near their deadline. finishCheck then updates the failure
 * count, restarts the timer and emits checked.
 */
#include "browser/MailboxChecker.h"

#include "browser/DeemedDelivery.h"
#include "browser/MessageFields.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "service/WarsawTime.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QDateTime>

#include <QTimer>

MailboxChecker::MailboxChecker(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service), m_timer(new QTimer(this)),
      m_nowUtc([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // The timer fires once per wait; finishCheck sets the next one, so the interval runs from the
    // end of a check, not from its start.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Not in the middle of what the user is doing: a minute later instead.
        if (m_checkAllowed && !m_checkAllowed())
            m_timer->start(m_minute);
        else
            checkNow();
    });
}

void MailboxChecker::setIntervalMinutes(int minutes)
{
    // Calling schedule drops the wait under way and starts a new one, so a changed interval takes
    // effect at once.
    m_interval = minutes <= 0 ? 0 : qMax(minutes, MinimumMinutes);
    schedule();
}

void MailboxChecker::setMinuteLength(std::chrono::milliseconds length)
{
    m_minute = length;
    schedule();
}

int MailboxChecker::waitMinutes() const
{
    if (m_interval == 0)
        return 0;
    qint64 wait = m_interval;
    // Stopping at the limit keeps the doubling small however many failures there are. From 15
    // minutes, one failure gives 30, two give 60 and further ones stay at 60; from 25, two give
    // 100, which is cut to 60.
    for (int i = 0; i < m_failures && wait < LongestWaitMinutes; ++i)
        wait *= 2;
    return int(qMin<qint64>(wait, LongestWaitMinutes));
}

QString MailboxChecker::statusText() const
{
    if (m_interval == 0)
        return QStringLiteral("Sprawdzanie skrzynek wyłączone");
    if (m_failures == 0)
        return QStringLiteral("Sprawdzanie skrzynek co %1 min").arg(m_interval);
    return QStringLiteral("Sprawdzanie nie powiodło się (%1); następna próba za %2 min")
        .arg(m_lastFailure)
        .arg(waitMinutes());
}

int MailboxChecker::unreadTotal() const
{
    qint64 total = 0;
    // Summing over the configured mailboxes leaves out baselines kept for removed ones. A mailbox
    // not yet checked has -1 and counts as 0.
    for (const TSkrzynka& mailbox : mboxes)
        total += qMax<qint64>(m_baseline.value(mailbox.uid).unread, 0);
    return int(qMin<qint64>(total, INT_MAX));
}

void MailboxChecker::takeBaseline(int mbox_idx, const JsonValue& counts)
{
    const QString uid = mailboxUid(mbox_idx);
    const int unread = inboxUnreadOf(counts);
    // An existing baseline is kept: overwriting it with newer counts would hide the letters that
    // came in between from the next comparison. The new entry has listed false, so the first
    // change is judged by the growth of the counts.
    if (uid.isEmpty() || unread < 0 || m_baseline.contains(uid))
        return;
    m_counts.insert(uid, counts);
    m_baseline.insert(uid, Baseline{unread, inboxTotalOf(counts), {}, false});
}

void MailboxChecker::schedule()
{
    m_timer->stop();
    if (m_interval > 0)
        m_timer->start(m_minute * (m_checkedOnce ? waitMinutes() : 1));
}

namespace {

int inboxMember(const JsonValue& counts, const char* member)
{
    if (!counts.is_array())
        return -1;
    for (const JsonValue& folder : counts) {
        if (folder.is_object() && jsonStringOr(folder, "label") == QLatin1String("INBOX")) {
            const auto it = folder.find(member);
            if (it == folder.end() || !it->is_number_integer())
                return -1;
            const qint64 value = it->get<qint64>();
            // The first INBOX entry decides. A value that does not fit an int is reported as
            // unknown instead of being narrowed.
            return value >= 0 && value <= INT_MAX ? int(value) : -1;
        }
    }
    return -1;
}

} // namespace

int MailboxChecker::inboxUnreadOf(const JsonValue& counts)
{
    return inboxMember(counts, "numberOfUnreadMessages");
}

int MailboxChecker::inboxTotalOf(const JsonValue& counts)
{
    return inboxMember(counts, "total");
}

bool MailboxChecker::checkNow()
{
    // The queue and the flags belong to a single check, so a second one cannot start beside it.
    // Without mailboxes the check ends inside this call, and checked is emitted before it returns.
    if (m_running)
        return false;
    m_running = true;
    m_ok = true;
    m_reminding = false;
    m_timer->stop();
    for (int i = 0; i < mboxes.size(); ++i)
        m_queue.append(mailboxUid(i));
    nextStep();
    return true;
}

void MailboxChecker::nextStep()
{
    // The answer handlers come back here when they are done with a mailbox. A new handler must do
    // the same, or m_running stays set and checkNow keeps refusing.
    if (!m_queue.isEmpty()) {
        const QString uid = m_queue.takeFirst();
        if (m_reminding)
            askReminders(uid);
        else
            askCounts(uid);
        return;
    }
    if (!m_reminding) {
        // The time is read once for the whole reminder round, so a round that passes midnight
        // judges its notices by, and is recorded under, the day it began.
        m_checkNow = m_nowUtc();
        if (m_ok && warsawDateAt(m_checkNow) != m_remindedOn) {
            // Set before the queue is refilled, since this flag makes nextStep send the same
            // identities to askReminders instead of askCounts.
            m_reminding = true;
            for (int i = 0; i < mboxes.size(); ++i)
                m_queue.append(mailboxUid(i));
            if (!m_queue.isEmpty()) {
                nextStep();
                return;
            }
        }
    }
    finishCheck();
}

void MailboxChecker::finishCheck()
{
    // The day is marked only after a round without failures; otherwise a later check lists the
    // inboxes again.
    if (m_reminding && m_ok)
        m_remindedOn = warsawDateAt(m_checkNow);
    m_running = false;
    m_reminding = false;
    // The failure count and m_checkedOnce must be up to date before schedule, which works out the
    // wait from them. m_running is already cleared when checked is emitted, so a slot may start
    // another check.
    m_failures = m_ok ? 0 : m_failures + 1;
    m_checkedOnce = true;
    schedule();
    Q_EMIT checked(m_ok);
}

void MailboxChecker::call(const QString& uid, const QString& path, const RequestParams& params,
                          std::function<void(const QuietAnswer&)> then)
{
    // The position is looked up from the identity for each call, because the list may have changed
    // while an earlier answer was awaited.
    const int mbox_idx = indexOfMailbox(uid);
    if (mbox_idx < 0) {
        nextStep(); // removed since the check began
        return;
    }
    ServiceJob* job = m_service.startQuietRequest(m_service.mailboxUrl(mbox_idx) + path, uid, this, params);
    // The job is the sender of this signal, so it is released with deleteLater and can still be
    // read below. Having the checker as context drops the connection if the checker is destroyed
    // first.
    connect(job, &ServiceJob::finished, this, [this, uid, job, then = std::move(then)] {
        job->deleteLater();
        if (job->cancelled())
            return;
        if (indexOfMailbox(uid) < 0) {
            nextStep();
            return;
        }
        then(ServiceAccess::quietAnswer(*job));
    });
}

void MailboxChecker::failed(const QString& why)
{
    // Records the failure without ending the check: the remaining mailboxes are still asked. With
    // several failures the last reason is the one kept.
    m_ok = false;
    m_lastFailure = why;
}

void MailboxChecker::askCounts(const QString& uid)
{
    call(uid, QStringLiteral("/numberMessages"), {},
         [this, uid](const QuietAnswer& counts) { countsArrived(uid, counts); });
}

void MailboxChecker::countsArrived(const QString& uid, const QuietAnswer& counts)
{
    const int unread = counts.ok() ? inboxUnreadOf(counts.json) : -1;
    if (unread < 0) {
        failed(counts.ok() ? QStringLiteral("brak liczby nieprzeczytanych") : counts.failure);
        nextStep();
        return;
    }
    const int total = inboxTotalOf(counts.json);
    const bool known = m_baseline.contains(uid);
    // A copy, because the entry is overwritten through the reference below. newestArrived needs
    // the old values to compare with, and to put back if the listing fails.
    const Baseline before = m_baseline.value(uid);
    m_counts.insert(uid, counts.json);
    Baseline& now = m_baseline[uid];
    now.unread = unread;
    now.total = total;
    // The total is compared as well: if one letter is read while another arrives, unread may stay
    // at 3 while the total goes from 10 to 11. A mailbox without a baseline only stores its
    // counts.
    if (!known || (unread == before.unread && total == before.total)) {
        nextStep();
        return;
    }
    // Something changed in the inbox: one small page of the newest letters tells which are new.
    call(uid, QStringLiteral("/messages"),
         {{QStringLiteral("format"), QStringLiteral("metadata")},
          {QStringLiteral("label"), QStringLiteral("INBOX")},
          {QStringLiteral("limit"), QString::number(NewestPage)}},
         [this, uid, before](const QuietAnswer& list) { newestArrived(uid, before, list); });
}

void MailboxChecker::newestArrived(const QString& uid, const Baseline& before, const QuietAnswer& list)
{
    Baseline& now = m_baseline[uid];
    if (!list.ok() || !list.json.is_object() || !list.json.contains("messages") || !list.json["messages"].is_array()) {
        // Compared again at the next check.
        now = before;
        failed(list.ok() ? QStringLiteral("brak listy wiadomości") : list.failure);
        nextStep();
        return;
    }
    // Newest first: new letters stand above the first one seen before; an older letter that
    // slid into the page when a newer one left is below it and not new.
    QSet<QString> ids;
    // Points into list.json, which outlives this function's use of it, so no message is copied.
    QList<const JsonValue*> fresh;
    bool reachedKnown = false;
    for (const JsonValue& message : list.json["messages"]) {
        const JsonValue* metadata =
            message.is_object() && message.contains("messageMetadata") ? &message["messageMetadata"] : nullptr;
        const QString id = metadata && metadata->is_object() ? jsonStringOr(*metadata, "messageId") : QString();
        if (id.isEmpty())
            continue;
        ids.insert(id);
        // With 5, 4, 3 seen before and a page of 7, 6, 5, 4, only 7 and 6 are fresh; the flag
        // stays set from 5 on.
        reachedKnown = reachedKnown || before.newest.contains(id);
        if (before.listed && !reachedKnown)
            fresh.append(&message);
    }
    now.newest = ids;
    // Kept apart from the ids so that an inbox listed as empty differs from one never listed:
    // after an empty page, the next letters all count as new.
    now.listed = true;
    int count = int(fresh.size());
    if (!before.listed) {
        // No ids to compare with yet (the counts came from the tree or the first check): the
        // growth of the counts says how many of the newest are new.
        const qint64 grown = qMax(now.unread - before.unread, now.total - before.total);
        // Unread going from 2 to 3 and total from 10 to 12 gives 2. Shrinking counts give 0, and
        // the page size is the upper bound because the loop below indexes into the page.
        count = int(qBound<qint64>(0, grown, qint64(list.json["messages"].size())));
        for (int i = 0; i < count; ++i)
            fresh.append(&list.json["messages"].at(size_t(i)));
    }
    if (count > 0) {
        const JsonValue& first = *fresh.constFirst();
        const QString sender = sendertext(first);
        const JsonValue* metadata =
            first.is_object() && first.contains("messageMetadata") ? &first["messageMetadata"] : nullptr;
        const QString subject = metadata && metadata->is_object() ? jsonStringOr(*metadata, "subject") : QString();
        Q_EMIT newMessages(indexOfMailbox(uid), count, sender, subject);
    }
    nextStep();
}

namespace {

// Accepts the number of days as text or as an integer and hands it on as text; anything else gives
// an empty string.
QString daysText(const JsonValue& control)
{
    if (!control.is_object() || !control.contains("daysToReceive"))
        return QString();
    const JsonValue& days = control["daysToReceive"];
    if (days.is_string())
        return QString::fromStdString(days.get<std::string>());
    return days.is_number_integer() ? QString::number(days.get<qint64>()) : QString();
}

} // namespace

void MailboxChecker::askReminders(const QString& uid)
{
    // A notice counts as delivered fourteen days after it came: the newest page holds them.
    call(uid, QStringLiteral("/messages"),
         {{QStringLiteral("format"), QStringLiteral("metadata")},
          {QStringLiteral("label"), QStringLiteral("INBOX")},
          {QStringLiteral("limit"), QStringLiteral("500")}},
         [this, uid](const QuietAnswer& list) { remindersArrived(uid, list); });
}

void MailboxChecker::remindersArrived(const QString& uid, const QuietAnswer& list)
{
    if (!list.ok() || !list.json.is_object() || !list.json.contains("messages") || !list.json["messages"].is_array()) {
        failed(list.ok() ? QStringLiteral("brak listy wiadomości") : list.failure);
        nextStep();
        return;
    }
    const qint64 now = m_checkNow;
    for (const JsonValue& message : list.json["messages"]) {
        if (!message.is_object())
            continue;
        // Stands in for an absent member. The two references below may bind to it, so it must live
        // as long as they do.
        const JsonValue empty = JsonValue::object();
        const JsonValue& metadata = message.contains("messageMetadata") ? message["messageMetadata"] : empty;
        const JsonValue& control = message.contains("messageControlData") ? message["messageControlData"] : empty;
        const bool opened = control.is_object() && control.contains("opened") && control["opened"].is_boolean() &&
                            control["opened"].get<bool>();
        const bool received = metadata.is_object() && metadata.contains("receiptDate") &&
                              metadata["receiptDate"].is_string() &&
                              !metadata["receiptDate"].get<std::string>().empty();
        // A notice is passed as pending only if it was neither opened nor given a non-empty
        // receipt date. A missing or wrongly typed field counts as not opened or not received.
        const DeemedDelivery deemed = deemedDeliveryOf(daysText(control), !opened && !received, now);
        if (!deemed.urgent())
            continue;
        Q_EMIT deadlineNear(indexOfMailbox(uid), sendertext(message),
                            metadata.is_object() ? jsonStringOr(metadata, "subject") : QString(), deemed.text());
    }
    nextStep();
}
