#pragma once

#include "service/JsonLookup.h"

#include <QList>
#include <QString>

// The evidences the service keeps of a message's events: its sending, its delivery into the
// mailbox, the notice of a letter waiting to be received, its deemed delivery and its
// receipt. Only a received message's evidences are ever asked for.
struct Evidence
{
    QString evidenceId;
    QString code;        // as the service wrote it ("E.1", or "E1" in some answers)
    QString description; // evidenceDescription(code)
    QString eventDate;   // Warsaw date and time, yyyy-mm-dd hh:nn:ss; empty when unreadable
    bool downloaded = false;

    bool operator==(const Evidence&) const = default;
};

// A code in its dotted, upper-case form: "e1" and " E.1 " both give "E.1"; a text that is
// no letter-digit code comes back trimmed.
QString normalizedEvidenceCode(const QString& code);
// The Polish description of a known code (with or without the dot); an unknown code is
// described by itself, an empty one as "(brak kodu)".
QString evidenceDescription(const QString& code);

// The entries of an evidence list answer ({"evidences": [...]}), each member read in its own
// guard so that a missing or mistyped one leaves only its own field empty. Anything else
// gives no entries.
QList<Evidence> readEvidences(const JsonValue& answer);
