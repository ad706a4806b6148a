#pragma once

#include "service/JsonLookup.h"

#include <QString>

#include <optional>

class QObject;
class ServiceAccess;
class ServiceJob;

// A mailbox's capacity as its settings give it (megabytes).
struct MailboxCapacity
{
    double usedMB = 0;
    double totalMB = 0;

    bool operator==(const MailboxCapacity&) const = default;
};

// "settings"."usedCapacity" and "totalCapacity" of a settings answer, each a text or a
// number of megabytes; nothing when either is missing, no number, negative, or the total is 0.
std::optional<MailboxCapacity> readCapacity(const JsonValue& settingsAnswer);

// "Zajęte 12,5 MB z 1024 MB (1%)", in Polish number form.
QString capacityText(const MailboxCapacity& capacity);

// The "warning" a list or evidence answer carries when the mailbox is nearly full; empty
// when there is none.
QString answerWarning(const JsonValue& answer);

// GET <address>/settings of the mailbox (its identity) as a quiet job belonging to parent.
ServiceJob* startCapacityQuery(ServiceAccess& service, const QString& mailbox, QObject* parent);
// The capacity the finished job read: nothing when the request failed or the answer has none,
// and nobody is told.
std::optional<MailboxCapacity> capacityOf(const ServiceJob& job);
