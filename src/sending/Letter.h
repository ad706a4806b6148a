#pragma once

#include "service/JsonLookup.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One recipient of a letter: the e-Delivery address, and the name shown for it (from the
// address search, the letter replied to or the recent list; may be empty).
struct LetterRecipient
{
    QString address;
    QString name;

    bool operator==(const LetterRecipient&) const = default;
};

// One file attached to a letter: where it is on disk (read when the letter is sent, never
// copied into the database) and, once uploaded into the service's draft, its id there. A file
// of a draft opened from the service has no path: only the service holds it, by its id, name
// and size.
struct LetterFile
{
    QString path;
    QString attachmentId; // set once the service holds the file
    QString name;         // a file only the service holds: its name there
    qint64 size = 0;      // and its size

    bool onlyInService() const { return path.isEmpty() && !attachmentId.isEmpty(); }

    bool operator==(const LetterFile&) const = default;
};

// A letter being written: what the editor shows and the local draft keeps. The sending
// mailbox is held by its identity.
struct Letter
{
    QString mailbox;
    QList<LetterRecipient> to;
    QString subject;
    QString text;
    QString caseId;         // "Znak sprawy", optional
    QString threadId;       // the thread of the letter replied to
    QString refToMessageId; // the letter replied to

    QList<LetterFile> files;

    bool operator==(const Letter&) const = default;

    // The local draft's form, and back; members missing from stored JSON stay empty.
    QJsonObject toJson() const;
    static Letter fromJson(const QJsonObject& json);
};

// The reply to a received message (a full message or a list element of the service): to its
// sender's e-Delivery address, subject "Odp: " + its subject (cleaned, not doubled, cut to the
// subject limit), in its thread, naming it as the letter answered, with its case reference.
// Raises AppError when the message names no sender address or no id.
Letter replyTo(const JsonValue& message, const QString& mailbox);

// A draft as the service gives it (GET drafts/{id}) as a letter of the mailbox: its recipients,
// texts, thread and files (held by the service, by id). Raises AppError when it is no draft.
Letter letterFromDraft(const JsonValue& draft, const QString& mailbox);

// A text from outside (a sender's subject, a name found by the address search) fit to be
// shown on one line: control characters become spaces, the characters that reorder text
// (bidirectional overrides and isolates) are removed, runs of blanks become one, and the ends
// are trimmed.
QString cleanedLine(const QString& text);
