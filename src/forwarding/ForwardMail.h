#pragma once

#include "forwarding/ForwardTemplates.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A composed e-mail as it goes on the wire: a plain-text UTF-8 body and, when there are
// any, the saved attachments as file parts.
//
// toMime() writes it with CR LF line ends: From as display name and address, To and Cc parsed
// as address lists, the subject and the names encoded where they are not ASCII (file names
// per RFC 2231), the body quoted-printable and the files in Base64, so nothing depends on a
// server taking 8-bit data or long lines. Control characters in header texts (a subject or
// a sender's name from the service may carry line breaks) become blanks: they never start a
// header of their own.
struct ForwardMail
{
    struct Attachment
    {
        QString path;        // the saved file
        QString name;        // the name the recipient sees
        QString contentType; // as the service gave it; anything unusable is sent as octet-stream
    };

    QString fromName; // display name, may be empty
    QString fromAddress;
    QString sendto; // comma-separated, each entry bare or "Name <address>"
    QString cc;
    QString subject;
    QString body;
    QString mailer; // X-Mailer
    QList<Attachment> attachments;
    QDateTime date;

    // The wire form of the outgoing e-mail composed for message (ForwardTemplates::compose),
    // with the sender of the settings and the program's version.
    static ForwardMail fromComposed(const TMsgemail& composed, const Tsmtpcfg& cfg, const QString& version,
                                    const QDateTime& date = QDateTime::currentDateTime());

    // The whole message, headers and body. Raises AppError when an attachment cannot be read.
    QByteArray toMime() const;
};
