#include "browser/DesktopNotifier.h"

#include "store/Config.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
    // D-Bus signals are connected by signature: Qt has no member-pointer form for them.
    QDBusConnection::sessionBus().connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                                          SLOT(actionInvoked(uint, QString)));
}

QString DesktopNotifier::newMessagesText(int count)
{
    if (count == 1)
        return QStringLiteral("1 nowa wiadomość");
    const int tens = count % 100;
    const int units = count % 10;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("%1 nowe wiadomości").arg(count);
    return QStringLiteral("%1 nowych wiadomości").arg(count);
}

void DesktopNotifier::notifyNewMessages(int mbox_idx, int count, const QString& firstSender,
                                        const QString& firstSubject)
{
    notify(mbox_idx, newMessagesText(count), (firstSender + QLatin1Char('\n') + firstSubject).trimmed());
}

void DesktopNotifier::notifyDeadline(int mbox_idx, const QString& sender, const QString& subject, const QString& deemed)
{
    notify(mbox_idx, QStringLiteral("termin doręczenia ") + deemed, (sender + QLatin1Char('\n') + subject).trimmed());
}

void DesktopNotifier::notifySentLetter(int mbox_idx, const QString& status, const QString& subject,
                                       const QString& recipient, const QString& reasons)
{
    QString body = subject + QLatin1Char('\n') + QStringLiteral("do: ") + recipient;
    if (!reasons.isEmpty())
        body += QLatin1Char('\n') + reasons;
    notify(mbox_idx, QStringLiteral("wysłana wiadomość – ") + status, body);
}

void DesktopNotifier::notify(int mbox_idx, const QString& summary, const QString& body)
{
    // The body holds a sender's texts; a service with "body-markup" would read tags in them as
    // links or pictures, so for such a service they are escaped. Without an answer about the
    // capabilities the body is escaped too: stray entities are better than live markup.
    const QString mailbox = mailboxUid(mbox_idx);
    auto* asked = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                                                  Service, Path, Interface, QStringLiteral("GetCapabilities"))),
                                              this);
    connect(
        asked, &QDBusPendingCallWatcher::finished, this, [this, mailbox, summary, body](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QStringList> capabilities = *w;
            const bool markup = capabilities.isError() || capabilities.value().contains(QStringLiteral("body-markup"));
            send(mailbox, summary, markup ? body.toHtmlEscaped() : body);
            w->deleteLater();
        });
}

void DesktopNotifier::send(const QString& mailbox, const QString& summary, const QString& body)
{
    // The mailbox as it is when the notification goes out (answers come in later).
    const int mbox_idx = indexOfMailbox(mailbox);
    const QString name = mbox_idx >= 0 ? mboxes.at(mbox_idx).name : QString();
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    call << QStringLiteral("Skrytex") << uint(0) << QStringLiteral("mail-unread")
         << name + QStringLiteral(": ") + summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Otwórz")} << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, mailbox](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_mailboxOf.insert(reply.value(), mailbox);
        w->deleteLater();
    });
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey)
{
    Q_UNUSED(actionKey);
    const auto it = m_mailboxOf.constFind(id);
    // A mailbox removed since the notification was shown opens nothing.
    const int mbox_idx = it != m_mailboxOf.constEnd() ? indexOfMailbox(*it) : -1;
    if (mbox_idx >= 0)
        Q_EMIT activated(mbox_idx);
}
