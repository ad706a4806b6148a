#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Tf1;

// One line of a message's forward history.
struct Tfwd_rec
{
    qint32 id = 0;    // position in the history, from 1 (not the table's id)
    QString log_dt;   // local time of the attempt's end, yyyy-mm-dd hh:nn:ss
    QString msg_id;   // left empty: the history is of one message
    QString from_e;   // the e-mail's From as composed
    QString to_e;     // the To text as typed
    QString send_res; // "ok", "Błąd: " + the error, or empty

    bool operator==(const Tfwd_rec&) const = default;
};

// The log of forwards to e-mail (table forward_log), one row per attempt with its result.
class ForwardLog
{
public:
    explicit ForwardLog(Tf1& store) : m_store(store) {}

    // Appends one attempt, stamped with the local clock (not corrected by the service's
    // offset) to the second.
    void instersmtplog(const QString& msg_id, const QString& from_e, const QString& to_e, const QString& send_res,
                       const QDateTime& when = QDateTime::currentDateTime());

    // The attempts of one message, oldest first. The id is compared exactly: a pattern
    // comparison would let an id holding "_" or "%" show another message's history.
    QList<Tfwd_rec> history(const QString& msg_id);
    bool hasHistory(const QString& msg_id);

    // The ids among msg_ids that were forwarded successfully: a row with result "ok" in any
    // letter case. The ids go through the scratch table sgrid_tmp (row numbers from 1, in
    // list order), replaced as a whole in one transaction; a failure rolls it back and is
    // raised.
    QSet<QString> forwardedAmong(const QStringList& msg_ids);

    // The text log_dt holds for a moment.
    static QString logTime(const QDateTime& when);

private:
    Tf1& m_store;
};
