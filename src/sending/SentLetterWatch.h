#pragma once

#include "service/ServiceJob.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class LetterStore;
class ServiceAccess;

// A letter sent from one of the mailboxes that reached an end: delivered, deemed delivered,
// not delivered or refused.
struct SentLetterEnd
{
    QString mailbox; // identity
    QString messageId;
    QString subject; // cleaned for showing
    QString recipient;
    QString status;  // the service's status
    QString reasons; // a refusal's reasons, "; "-separated
};

// Watches the letters the mailboxes sent: each look lists the newest letters of every
// mailbox's "Wysłane" (metadata only, one quiet job after another) and compares their statuses
// with those seen before, kept in the store. A letter whose status moved to an end, or that
// first shows up already at one, is reported once. A mailbox looked at for the first time is
// only learnt, so a first start does not announce old letters.
class SentLetterWatch : public QObject
{
    Q_OBJECT
public:
    // The newest letters looked at in each mailbox.
    static constexpr int NewestPage = 100;

    SentLetterWatch(ServiceAccess& service, LetterStore& store, QObject* parent = nullptr);
    ~SentLetterWatch() override;

    // Starts a look at every mailbox; false when one runs.
    bool check();
    bool isRunning() const { return m_job != nullptr; }
    // Whether a status is an end of a letter's way.
    static bool isEnd(const QString& status);

Q_SIGNALS:
    void letterEnded(const SentLetterEnd& end);
    // The look is over (some mailboxes may have failed: they are looked at next time).
    void checked();

private:
    void next();
    void listed(const QString& mailbox);

    ServiceAccess& m_service;
    LetterStore& m_store;
    QStringList m_left; // mailboxes still to look at
    QPointer<ServiceJob> m_job;
};
Q_DECLARE_METATYPE(SentLetterEnd)
