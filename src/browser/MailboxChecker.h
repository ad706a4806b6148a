#pragma once

#include "service/JsonLookup.h"
#include "service/RequestGateway.h"
#include "store/Config.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QTimer;
class ServiceAccess;
class ServiceJob;

// Checks the mailboxes in the background, every few minutes, for new letters.
//
// A check asks each mailbox only for its folder counts and, where the inbox's counts (unread
// or total) changed since the previous check, for one small page of the newest inbox messages
// in metadata form: never in full form, which would receive them. A new letter is one whose
// id was not among the inbox's newest ids at the last look, so a letter read while another
// arrives is still announced. Every call is a quiet service job, so a check never waits, never
// opens a dialog, and runs its calls one after another; after a failed check the wait doubles, up to an hour, until one
// succeeds. The first check of a run comes a minute after the checks are set going; it
// compares with the counts the start-up tree build read (takeBaseline), else it only learns.
//
// Mailboxes are held by identity, so a mailbox removed or moved in the list changes nothing
// for the others; the signals give the mailbox's position at the moment they are sent.
//
// Once a Warsaw day, a check also lists each inbox's newest messages in metadata form and
// reminds of every notice whose deemed delivery is DeemedDelivery::UrgentDays or fewer days
// away.
class MailboxChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultMinutes = 15;
    static constexpr int MinimumMinutes = 5;
    static constexpr int LongestWaitMinutes = 60;
    // The newest inbox letters listed when the counts changed.
    static constexpr int NewestPage = 20;

    explicit MailboxChecker(ServiceAccess& service, QObject* parent = nullptr);

    // Minutes between checks: 0 stops them, anything below the minimum becomes the minimum.
    void setIntervalMinutes(int minutes);
    int intervalMinutes() const { return m_interval; }
    // The length of a minute of the timer (tests).
    void setMinuteLength(std::chrono::milliseconds length);

    // Minutes before the next check: the interval doubled for each failed check in a row,
    // at most LongestWaitMinutes; 0 when checks are off.
    int waitMinutes() const;
    int failuresInARow() const { return m_failures; }
    QString lastFailure() const { return m_lastFailure; }
    // The tray's line about the checks, e.g. that they back off after a failure.
    QString statusText() const;

    // The latest numberMessages answer of a mailbox (null before its first success).
    JsonValue counts(int mbox_idx) const { return m_counts.value(mailboxUid(mbox_idx)); }
    // Unread messages in the inbox of a mailbox at the latest check (-1: not known).
    int inboxUnread(int mbox_idx) const { return int(m_baseline.value(mailboxUid(mbox_idx)).unread); }
    // Counts read elsewhere (the tree's build) as what the next check compares with, for a
    // mailbox that has no baseline yet.
    void takeBaseline(int mbox_idx, const JsonValue& counts);
    int unreadTotal() const;

    // The clock "today" is read from (Unix seconds, UTC); the system's by default.
    void setClock(std::function<qint64()> nowUtc) { m_nowUtc = std::move(nowUtc); }

    // Asked before each check the timer starts; while it says no, the check waits a minute
    // at a time (the window uses it to keep checks out of its dialogs and running commands).
    void setCheckAllowed(std::function<bool()> allowed) { m_checkAllowed = std::move(allowed); }
    // Starts a check of every mailbox now; checked() tells how it ended, and the timer restarts
    // then. False when a check runs already.
    bool checkNow();
    bool isChecking() const { return m_running; }

    // The unread count of the inbox in a numberMessages answer; -1 when it has none.
    static int inboxUnreadOf(const JsonValue& counts);
    // The same for the inbox's total; -1 when it has none.
    static int inboxTotalOf(const JsonValue& counts);

Q_SIGNALS:
    // The inbox of a mailbox holds `count` more unread messages than at the previous check;
    // the newest of them is from firstSender about firstSubject.
    void newMessages(int mbox_idx, int count, const QString& firstSender, const QString& firstSubject);
    // A pending notice of the mailbox counts as delivered soon: deemed is
    // DeemedDelivery::text(), e.g. "2026-12-17 (2 dni)". Once a day per notice.
    void deadlineNear(int mbox_idx, const QString& sender, const QString& subject, const QString& deemed);
    // A check ended; counts() hold its answers (for the tree to redraw its counts in place).
    void checked(bool ok);

private:
    // What the last look at a mailbox's inbox saw.
    struct Baseline
    {
        qint64 unread = -1;
        qint64 total = -1;
        QSet<QString> newest; // the ids of the newest page, once one was listed
        bool listed = false;
    };

    // The steps of a check: the counts of each mailbox (and its newest page where they
    // changed), then once a day each inbox's notices, then the end.
    void nextStep();
    void askCounts(const QString& uid);
    void countsArrived(const QString& uid, const QuietAnswer& counts);
    void newestArrived(const QString& uid, const Baseline& before, const QuietAnswer& list);
    void askReminders(const QString& uid);
    void remindersArrived(const QString& uid, const QuietAnswer& list);
    void finishCheck();
    // Starts a quiet call for the mailbox; then runs with its answer, unless the mailbox is gone
    // by then (it is skipped).
    void call(const QString& uid, const QString& path, const RequestParams& params,
              std::function<void(const QuietAnswer&)> then);
    void failed(const QString& why);
    void schedule();

    ServiceAccess& m_service;
    QTimer* m_timer;
    std::chrono::milliseconds m_minute{std::chrono::minutes(1)};
    int m_interval = DefaultMinutes;
    int m_failures = 0;
    bool m_checkedOnce = false;
    QString m_lastFailure;
    // The check under way.
    bool m_running = false;
    bool m_ok = true;
    bool m_reminding = false;
    qint64 m_checkNow = 0;
    QStringList m_queue;                 // mailboxes still to look at in this step
    QHash<QString, JsonValue> m_counts;  // by mailbox identity
    QHash<QString, Baseline> m_baseline; // by mailbox identity
    std::function<qint64()> m_nowUtc;
    std::function<bool()> m_checkAllowed;
    QDate m_remindedOn; // the Warsaw day of the last reminders
};
