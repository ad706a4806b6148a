#pragma once

#include "browser/Evidences.h"
#include "browser/MessageReader.h"

#include <QString>

// What a printed message shows: a summary of the message, then its body.
struct MessageSummary
{
    QString mailbox;       // the mailbox's name
    QString sender;        // the sender's name
    QString senderAddress; // its e-Delivery address
    QStringList recipientAddresses;
    QString subject;
    QString arrival;        // Warsaw date and time of arrival
    QString delivery;       // of delivery (receipt); empty when not known
    QString deemedDelivery; // of deemed delivery (the D.3 evidence's event); empty when none
    QList<Evidence> evidences;
    QList<TMsgFileList> attachments;
    QString body;
};

// The summary of a message obtained in full (shown.message) with its evidences, for the
// mailbox of the given name. Members that cannot be read stay empty.
MessageSummary summarizeMessage(const ShownMessage& shown, const QString& mailbox);

// The summary as an HTML document for printing: a table of the fields, the evidences, the
// attachments with their sizes, then the body as preformatted text. Every text from the
// service is escaped.
QString summaryHtml(const MessageSummary& summary);

// A size in bytes as Polish text: "1,5 MB", "812 B".
QString polishSize(qint64 bytes);
