/*
 * Polls the sent letters of the mailboxes one at a time and reports those whose status reached an
 * end since the last look. check() fills m_left, next() starts a job for the first mailbox that
 * still exists, and its finished signal runs listed() and then next() again until checked goes
 * out. The store's statuses are the memory between looks.
 */
#include "sending/SentLetterWatch.h"

#include "sending/Letter.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/LetterStore.h"

#include <QTimer>

namespace {

QString recipientsOf(const JsonValue& metadata)
{
    QStringList to;
    for (const JsonValue& r : jsonMember(metadata, "to"))
        to << cleanedLine(jsonStringOr(r, "eDeliveryAddress"));
    return to.join(QStringLiteral(", "));
}

} // namespace

SentLetterWatch::SentLetterWatch(ServiceAccess& service, LetterStore& store, QObject* parent)
    : QObject(parent), m_service(service), m_store(store)
{
}

SentLetterWatch::~SentLetterWatch()
{
    ServiceJob::drop(m_job);
}

// An exact match apart from white space; a status not in the list counts as still on its way.
bool SentLetterWatch::isEnd(const QString& status)
{
    static const QStringList ends = {QStringLiteral("Doręczona"), QStringLiteral("Uznana za doręczoną"),
                                     QStringLiteral("Niedoręczona"), QStringLiteral("Odrzucona")};
    return ends.contains(status.simplified());
}

bool SentLetterWatch::check()
{
    if (isRunning() || !m_left.isEmpty())
        return false;
    // Identities rather than indexes, because mailboxes can be removed while the jobs run; next()
    // looks the index up again and skips those that are gone.
    for (int i = 0; i < mboxes.size(); ++i)
        m_left << mailboxUid(i);
    next();
    return true;
}

void SentLetterWatch::next()
{
    while (!m_left.isEmpty()) {
        const QString mailbox = m_left.takeFirst();
        const int mbox_idx = indexOfMailbox(mailbox);
        if (mbox_idx < 0)
            continue;
        ServiceJob* job =
            m_service.startQuietRequest(m_service.mailboxUrl(mbox_idx) + QStringLiteral("/messages"), mailbox, this,
                                        {{QStringLiteral("format"), QStringLiteral("metadata")},
                                         {QStringLiteral("label"), QStringLiteral("SENT")},
                                         {QStringLiteral("limit"), QString::number(NewestPage)}});
        m_job = job;
        connect(job, &ServiceJob::finished, this, [this, job, mailbox] {
            if (m_job != job)
                return;
            job->deleteLater();
            // listed() reads *m_job, so the pointer is cleared only afterwards. Until then
            // isRunning() is true, and a check() from a slot of letterEnded is turned down.
            listed(mailbox);
            m_job = nullptr;
            next();
        });
        return;
    }
    Q_EMIT checked();
}

void SentLetterWatch::listed(const QString& mailbox)
{
    const QuietAnswer answer = ServiceAccess::quietAnswer(*m_job);
    if (!answer.ok())
        return; // looked at again next time
    const QHash<QString, QString> before = m_store.sentStatuses(mailbox);
    const bool firstLook = before.isEmpty();
    QHash<QString, QString> now;
    QList<SentLetterEnd> ended;
    for (const JsonValue& message : jsonMember(answer.json, "messages")) {
        const JsonValue& metadata = jsonMember(message, "messageMetadata");
        const QString id = jsonStringOr(metadata, "messageId");
        const JsonValue& control = jsonMember(message, "messageControlData");
        const QString status = jsonStringOr(control, "status").simplified();
        if (id.isEmpty() || status.isEmpty())
            continue;
        now.insert(id, status);
        // An unseen id has an empty status in `before`, which differs from any status reaching
        // this line, so a new letter already at "Odrzucona" is reported, while one that was
        // "Doręczona" last time is not.
        if (firstLook || before.value(id) == status || !isEnd(status))
            continue;
        ended.append(SentLetterEnd{mailbox, id, cleanedLine(jsonStringOr(metadata, "subject")), recipientsOf(metadata),
                                   status, cleanedLine(jsonStringOr(control, "statusDescription"))});
    }
    if (firstLook && now.isEmpty())
        now.insert(QString(), QString()); // an empty "Wysłane" is learnt too: its first letter counts
    // Stored before the signals, so that an end is not reported again if handling them is cut
    // short.
    m_store.noteSentStatuses(mailbox, now);
    for (const SentLetterEnd& end : std::as_const(ended))
        Q_EMIT letterEnded(end);
}
