#pragma once

#include "store/Config.h"

// The records that reliability_writer saves in its n-th round, so that the crash-safety test
// can tell which round a stored record belongs to. Every field is marked with n and the two
// mailbox sets in turn have different sizes: a mix of two saves looks like neither.

inline QList<TSkrzynka> writerMailboxes(qint64 n)
{
    QList<TSkrzynka> set;
    for (int i = 0; i <= n % 2; ++i) {
        TSkrzynka m;
        const QString tag = QStringLiteral("%1-%2").arg(n).arg(i);
        m.name = QStringLiteral("Skrzynka ") + tag;
        m.address = QStringLiteral("AE:PL-51234-98765-KANCL-31");
        m.sysname = QStringLiteral("System ") + tag;
        m.keyprv = QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\n%1\n").arg(tag).repeated(20);
        m.keypub = QStringLiteral("public ") + tag;
        m.csr = QStringLiteral("csr ") + tag;
        m.def_toemail = tag + QStringLiteral("@example.org");
        set.append(m);
    }
    return set;
}

inline TWinState writerLayout(qint64 n)
{
    const qint32 v = qint32(n % 100000);
    return TWinState{1000 + v, 2000 + v, v % 3, 3000 + v, 4000 + v};
}

inline Tsmtpcfg writerSmtp(qint64 n)
{
    Tsmtpcfg s;
    s.host = QStringLiteral("smtp%1.example.org").arg(n);
    s.port = qint32(n % 100000);
    s.username = QStringLiteral("user%1").arg(n);
    s.pass = QStringLiteral("pass%1").arg(n);
    s.from = QStringLiteral("from%1@example.org").arg(n);
    s.subject = QStringLiteral("subject %1").arg(n);
    s.bodyheader = QStringLiteral("header %1").arg(n);
    s.authtype = 6;
    return s;
}

inline QString writerMessageId(qint64 n)
{
    return QStringLiteral("MSG-%1").arg(n);
}
