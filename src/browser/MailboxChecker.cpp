#include "browser/MailboxChecker.h"

#include "browser/DeemedDelivery.h"
#include "browser/MessageFields.h"
#include "service/ServiceAccess.h"
#include "service/WarsawTime.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QDateTime>

#include <QTimer>

MailboxChecker::MailboxChecker(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service), m_timer(new QTimer(this)),
      m_nowUtc([] { return QDateTime::currentSecsSinceEpoch(); })
{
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
    int total = 0;
    for (int unread : m_unread)
        total += qMax(unread, 0);
    return total;
}

void MailboxChecker::schedule()
{
    m_timer->stop();
    if (m_interval > 0)
        m_timer->start(m_minute * (m_checkedOnce ? waitMinutes() : 1));
}

int MailboxChecker::inboxUnreadOf(const JsonValue& counts)
{
    if (!counts.is_array())
        return -1;
    for (const JsonValue& folder : counts) {
        if (folder.is_object() && jsonStringOr(folder, "label") == QLatin1String("INBOX")) {
            const auto it = folder.find("numberOfUnreadMessages");
            return it != folder.end() && it->is_number_integer() ? int(it->get<qint64>()) : -1;
        }
    }
    return -1;
}

bool MailboxChecker::checkNow()
{
    bool ok = true;
    for (int i = 0; i < mboxes.size(); ++i)
        ok = checkMailbox(i) && ok;
    const qint64 now = m_nowUtc();
    const QDate today = warsawDateAt(now);
    if (ok && today != m_remindedOn) {
        bool reminded = true;
        for (int i = 0; i < mboxes.size(); ++i)
            reminded = remindDeadlines(i, now) && reminded;
        ok = reminded;
        if (reminded)
            m_remindedOn = today;
    }
    m_failures = ok ? 0 : m_failures + 1;
    m_checkedOnce = true;
    schedule();
    Q_EMIT checked(ok);
    return ok;
}

bool MailboxChecker::checkMailbox(int mbox_idx)
{
    const QString base = m_service.mailboxUrl(mbox_idx);
    const QuietAnswer counts = m_service.quietrequest(base + QStringLiteral("/numberMessages"), mbox_idx);
    const int unread = counts.ok() ? inboxUnreadOf(counts.json) : -1;
    if (unread < 0) {
        m_lastFailure = counts.ok() ? QStringLiteral("brak liczby nieprzeczytanych") : counts.failure;
        return false;
    }
    const int before = m_unread.value(mbox_idx, -1);
    m_counts.insert(mbox_idx, counts.json);
    m_unread.insert(mbox_idx, unread);
    if (before < 0 || unread <= before)
        return true;

    const int grown = unread - before;
    // Newest first: the first message of the page is the latest to arrive.
    const QuietAnswer list = m_service.quietrequest(base + QStringLiteral("/messages"), mbox_idx,
                                                    {{QStringLiteral("format"), QStringLiteral("metadata")},
                                                     {QStringLiteral("label"), QStringLiteral("INBOX")},
                                                     {QStringLiteral("limit"), QString::number(qMin(grown, 20))}});
    QString sender;
    QString subject;
    if (list.ok() && list.json.is_object() && list.json.contains("messages") && list.json["messages"].is_array() &&
        !list.json["messages"].empty()) {
        const JsonValue& first = list.json["messages"].front();
        sender = sendertext(first);
        const JsonValue* metadata =
            first.is_object() && first.contains("messageMetadata") ? &first["messageMetadata"] : nullptr;
        subject = metadata && metadata->is_object() ? jsonStringOr(*metadata, "subject") : QString();
    }
    Q_EMIT newMessages(mbox_idx, grown, sender, subject);
    if (!list.ok())
        m_lastFailure = list.failure;
    return list.ok();
}

namespace {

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

bool MailboxChecker::remindDeadlines(int mbox_idx, qint64 now)
{
    // A notice counts as delivered fourteen days after it came: the newest page holds them.
    const QuietAnswer list =
        m_service.quietrequest(m_service.mailboxUrl(mbox_idx) + QStringLiteral("/messages"), mbox_idx,
                               {{QStringLiteral("format"), QStringLiteral("metadata")},
                                {QStringLiteral("label"), QStringLiteral("INBOX")},
                                {QStringLiteral("limit"), QStringLiteral("500")}});
    if (!list.ok() || !list.json.is_object() || !list.json.contains("messages") || !list.json["messages"].is_array()) {
        m_lastFailure = list.ok() ? QStringLiteral("brak listy wiadomości") : list.failure;
        return false;
    }
    for (const JsonValue& message : list.json["messages"]) {
        if (!message.is_object())
            continue;
        const JsonValue empty = JsonValue::object();
        const JsonValue& metadata = message.contains("messageMetadata") ? message["messageMetadata"] : empty;
        const JsonValue& control = message.contains("messageControlData") ? message["messageControlData"] : empty;
        const bool opened = control.is_object() && control.contains("opened") && control["opened"].is_boolean() &&
                            control["opened"].get<bool>();
        const bool received = metadata.is_object() && metadata.contains("receiptDate") &&
                              metadata["receiptDate"].is_string() &&
                              !metadata["receiptDate"].get<std::string>().empty();
        const DeemedDelivery deemed = deemedDeliveryOf(daysText(control), !opened && !received, now);
        if (!deemed.urgent())
            continue;
        Q_EMIT deadlineNear(mbox_idx, sendertext(message),
                            metadata.is_object() ? jsonStringOr(metadata, "subject") : QString(), deemed.text());
    }
    return true;
}
