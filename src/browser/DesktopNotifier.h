#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// Desktop notifications through the desktop's notification service (org.freedesktop.
// Notifications on the session bus). Calls are asynchronous and their failures ignored: where
// no such service runs, nothing is shown and nothing else changes.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // "Kancelaria: 2 nowe wiadomości", the newest letter's sender and subject below; a click
    // on it emits activated(mbox_idx).
    void notifyNewMessages(int mbox_idx, int count, const QString& firstSender, const QString& firstSubject);

    // "Kancelaria: termin doręczenia 2026-12-17 (2 dni)", the notice's sender and subject
    // below; a click emits activated(mbox_idx).
    void notifyDeadline(int mbox_idx, const QString& sender, const QString& subject, const QString& deemed);

    // "Kancelaria: wysłana wiadomość – Doręczona", the letter's subject, recipient and the
    // service's reasons below; a click emits activated(mbox_idx).
    void notifySentLetter(int mbox_idx, const QString& status, const QString& subject, const QString& recipient,
                          const QString& reasons);

    // "1 nowa wiadomość", "2 nowe wiadomości", "5 nowych wiadomości".
    static QString newMessagesText(int count);

Q_SIGNALS:
    // The user clicked a notification about the mailbox.
    void activated(int mbox_idx);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);

private:
    void notify(int mbox_idx, const QString& summary, const QString& body);
    void send(const QString& mailbox, const QString& summary, const QString& body);

    QHash<uint, QString> m_mailboxOf; // notification id -> mailbox identity
};
