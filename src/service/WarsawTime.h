#pragma once

#include <QDate>
#include <QString>

// Service timestamps (ISO 8601, normally UTC) as Polish legal time, in the fixed layout
// the views cut their fields from: yyyy-mm-ddThh:nn:ss.zzz±hh:mm, 29 characters.
//
// Accepted input: extended (2024-07-01T10:00:00.5Z) or basic (20240701T100000Z) form,
// "T", "t" or (extended form only) a space between date and time, seconds optional, a
// fraction of any length after "." or "," (cut to milliseconds), and a zone designator
// "Z", ±hh, ±hh:mm or ±hhmm; without a designator the time is read as UTC. The offset of
// Europe/Warsaw is the one in force at the instant, so both yearly clock changes come out
// right. Nothing here depends on the computer's own time zone.
//
// Empty or blank input gives the empty text; anything else that is not such a date and
// time raises AppError.
QString utctowawa(const QString& utcttime);

// The Polish calendar day at an instant given in Unix seconds (UTC), the yearly clock
// changes included. AppError when the system knows no Europe/Warsaw.
QDate warsawDateAt(qint64 utcSeconds);
