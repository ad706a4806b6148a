#pragma once

#include "service/JsonLookup.h"

#include <QString>

#include <optional>

class ServiceAccess;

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

// GET <address>/settings of mailbox mbox_idx, read, quietly: nothing when the request fails
// or the answer has no capacity, and nobody is told.
std::optional<MailboxCapacity> getcapacity(ServiceAccess& service, int mbox_idx);
