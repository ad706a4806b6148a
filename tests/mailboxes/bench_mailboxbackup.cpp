// Prints how long sealing and opening a mailbox backup take for a few scrypt costs, the
// default one marked. Not a test: run it by hand on the machine in question, e.g.
//   build/tests/mailboxes/bench_mailboxbackup [rounds]

#include "mailboxes/MailboxBackup.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    TSkrzynka m;
    m.name = QStringLiteral("Kancelaria");
    m.address = QStringLiteral("AE:PL-51234-98765-KANCL-31");
    m.sysname = QStringLiteral("skrytex");
    m.keyprv = QString(1900, QLatin1Char('k'));
    m.keypub = QString(450, QLatin1Char('p'));
    m.csr = QString(1000, QLatin1Char('c'));
    const QString password = QStringLiteral("hasło-do-kopii-skrzynki");
    const MailboxBackup::KdfParameters defaults;

    std::printf("scrypt r=8 p=1, %d rounds each; times in ms (median, min, max)\n", rounds);
    for (const int log2N : {15, 16, 17, 18}) {
        const MailboxBackup::KdfParameters kdf{log2N, 8, 1};
        QList<qint64> sealTimes;
        QList<qint64> openTimes;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray file = MailboxBackup::seal(m, password, kdf);
            sealTimes << t.elapsed();
            t.restart();
            if (MailboxBackup::open(file, password) != m)
                return 1;
            openTimes << t.elapsed();
        }
        for (QList<qint64>* list : {&sealTimes, &openTimes})
            std::sort(list->begin(), list->end());
        std::printf("N=2^%d (%3d MiB)%s  seal %4lld %4lld %4lld   open %4lld %4lld %4lld\n", log2N,
                    (128 * 8 << log2N) >> 20, log2N == defaults.log2N ? " default" : "        ",
                    sealTimes.at(rounds / 2), sealTimes.first(), sealTimes.last(), openTimes.at(rounds / 2),
                    openTimes.first(), openTimes.last());
    }
    return 0;
}
