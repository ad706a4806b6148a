#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The day an unopened notice counts as delivered though nobody opened it: today (in Warsaw)
// plus the service's daysToReceive. Legal deadlines run from that day, so the grid shows it
// beside the delivery date and marks the ones close at hand.
struct DeemedDelivery
{
    // Days left at or below which the date is a warning.
    static constexpr int UrgentDays = 3;

    QDate date; // invalid: nothing to show
    int daysLeft = -1;

    bool isValid() const { return date.isValid(); }
    bool urgent() const { return isValid() && daysLeft <= UrgentDays; }
    // "2026-12-29 (14 dni)", "2026-12-16 (1 dzień)"; empty when invalid.
    QString text() const;
};

// daysToReceive as the grid keeps it: the decimal text of the service's number, or the
// service's string (some clients are sent one), surrounding blanks allowed. Nothing for a
// blank, negative or non-integer count.
std::optional<int> daysToReceiveOf(const QString& daysToReceive);

// The deemed delivery of a notice still pending (neither opened nor with a receipt date)
// with daysToReceive days left, on the Warsaw day of the instant nowUtc (Unix seconds).
// Invalid for a message that is not pending or has no usable count.
DeemedDelivery deemedDeliveryOf(const QString& daysToReceive, bool pending, qint64 nowUtc);
