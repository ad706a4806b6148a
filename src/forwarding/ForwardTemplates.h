#pragma once

#include "store/Config.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One message chosen for forwarding.
struct TMsgforsend
{
    QString messageid;
    qint32 mbox_idx = 0; // the mailbox's position when the message was chosen
    // The mailbox's identity: a run takes it at its start, and looks the position up from it
    // when it fetches the message.
    QString mailbox = QString();

    bool operator==(const TMsgforsend&) const = default;
};

// One e-mail made from an e-Delivery message: first the message's own fields as fetched,
// then, composed, the outgoing e-mail.
struct TMsgemail
{
    QString msgbody;       // the message text; composed: header template, CR LF, message text
    QString from;          // the sender's name; composed: fromdsc + " <" + from + ">"
    QString sendto;        // composed: the To text as typed
    QString cc;            // composed: the CC text as typed
    QString subject;       // the message subject; composed: the subject template filled in
    QString dwplyw;        // date of arrival, yyyy-mm-dd, Warsaw time
    QString datador;       // date of receipt, yyyy-mm-dd, Warsaw time, or the probable-delivery text
    QString skrzynka;      // the mailbox's name
    QString tmpdir;        // the folder holding the saved attachments; empty when none was made
    QStringList files;     // bare names of the saved attachments, in the message's order
    QStringList filetypes; // their content types as the service gave them, one per file

    bool operator==(const TMsgemail&) const = default;
};

// The templates of the SMTP settings filled in for one message.
namespace ForwardTemplates {

// Replaces, in this order and without regard to letter case, "<nadawca>", "<skrzynka>",
// "<temat>", "<data wplyw>" and "<data dor>" by the message's fields. Each replacement runs
// over the result of the one before, so a value holding a later placeholder is filled too.
QString fillTemplate(const QString& templ, const TMsgemail& m);

// "PRAWDOPODOBNA chwila doręczenia w zakresie: od " + T1 + " do " + T2: T2 is now (the local
// clock corrected by the service's offset), T1 an hour earlier, both yyyy-mm-dd hh:nn:ss.zzz.
QString probableDelivery(const QDateTime& now);

// The outgoing e-mail of message m with these recipients: From of the settings, the
// subject and the header template filled in, the header template followed by CR LF and the
// message text; the attachments as m holds them.
TMsgemail compose(const TMsgemail& m, const Tsmtpcfg& cfg, const QString& sendto, const QString& cc);

// "Błąd ekstrakcji załączników" with the message's sender, subject and date of arrival.
QString extractionError(const TMsgemail& m);

} // namespace ForwardTemplates
