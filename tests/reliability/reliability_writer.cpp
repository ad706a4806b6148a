// Does the program's writes over and over, for the crash-safety test to kill at random moments:
// saving the mailboxes (two different sets in turn), caching a message, logging a forward,
// saving the layout and the SMTP settings. After each write has returned it prints one line
// ("<kind> <n>"), so every line the test has read stands for a write that was committed.
//
//   reliability_writer <profile> <first n>
//
// The profile's files and key must exist; the environment names its folders.

#include "WriterRecords.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/MessageCache.h"
#include "store/Settings.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void committed(const char* kind, qint64 n)
{
    std::printf("%s %lld\n", kind, static_cast<long long>(n));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    settings().profile = QString::fromLocal8Bit(argv[1]);
    const qint64 first = QByteArray(argv[2]).toLongLong();
    openstore();
    MessageCache cache(*f1);
    for (qint64 n = first;; ++n) {
        mboxes = writerMailboxes(n);
        savemboxes();
        committed("mbox", n);

        cache.store(0, writerMessageId(n), QStringLiteral("[{\"textBody\":\"treść %1\"}]").arg(n), n);
        committed("cache", n);

        f1->FDConnection1.exec(QStringLiteral("INSERT INTO forward_log (log_dt, msg_id, from_e, to_e,send_res) "
                                              "VALUES (:log_dt, :msg_id, :from_e, :to_e, :send_res)"),
                               {{QStringLiteral(":log_dt"), QStringLiteral("2024-07-01 12:00:00")},
                                {QStringLiteral(":msg_id"), writerMessageId(n)},
                                {QStringLiteral(":from_e"), QStringLiteral("nadawca@example.org")},
                                {QStringLiteral(":to_e"), QStringLiteral("odbiorca@example.org")},
                                {QStringLiteral(":send_res"), QStringLiteral("ok")}});
        committed("log", n);

        const TWinState layout = writerLayout(n);
        savewinstate(layout.wnd_width, layout.wnd_height, layout.wnd_state, layout.spl1_pos, layout.spl2_pos);
        committed("layout", n);

        smtpcfg = writerSmtp(n);
        savesmtpcfg();
        committed("smtp", n);
    }
}
