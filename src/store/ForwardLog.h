#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class Tf1;

// The log of forwards to e-mail (table forward_log), one row per attempt with its result.
class ForwardLog
{
public:
    explicit ForwardLog(Tf1& store) : m_store(store) {}

    // The ids among msg_ids that were forwarded successfully: a row with result "ok" in any
    // letter case. The ids go through the scratch table sgrid_tmp (row numbers from 1, in
    // list order), replaced as a whole in one transaction; a failure rolls it back and is
    // raised.
    QSet<QString> forwardedAmong(const QStringList& msg_ids);

private:
    Tf1& m_store;
};
