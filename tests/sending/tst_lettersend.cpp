#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "browser/MessageReader.h"
#include "sending/Letter.h"
#include "sending/LetterLimits.h"
#include "sending/LetterMessage.h"
#include "sending/LetterSend.h"
#include "sending/SentLetterWatch.h"
#include "service/ServiceAccess.h"
#include "store/DataModule.h"
#include "store/LetterStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Outcome = LetterSend::Outcome;

// Sending against the simulator, with its request log as the witness of what went and how
// often: small letters inline, large files through a draft and the upload, the task followed to
// each recipient's outcome, refusals, and the answers that never came.
class TestLetterSend : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    QTemporaryDir m_dir;
    std::unique_ptr<ServiceAccess> m_service;
    std::unique_ptr<LetterStore> m_store;

    static inline const QString Unknown = QStringLiteral("AE:PL-12345-67890-ABCDE-25");

    QString file(const QString& name, qint64 size, QByteArray* sha256 = nullptr)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = size; left > 0;) {
            const qsizetype n = qsizetype(qMin<qint64>(left, block.size()));
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            out.write(block.constData(), n);
            hash.addData(QByteArrayView(block.constData(), n));
            left -= n;
        }
        if (sha256)
            *sha256 = hash.result().toHex();
        return path;
    }

    qint64 stored(const QList<LetterRecipient>& to, const QList<LetterFile>& files = {},
                  const QString& subject = QStringLiteral("Wniosek"))
    {
        Letter letter;
        letter.mailbox = mboxes.at(0).uid; // Kancelaria
        letter.to = to;
        letter.subject = subject;
        letter.text = QStringLiteral("Treść pisma");
        letter.files = files;
        StoredLetter row;
        row.letter = letter.toJson();
        return m_store->add(row);
    }

    static Outcome run(LetterSend& send, std::function<bool(LetterSend&)> begin)
    {
        QSignalSpy finished(&send, &LetterSend::finished);
        if (!begin(send))
            return Outcome{Outcome::Failed, QStringLiteral("not started"), {}};
        if (finished.isEmpty() && !finished.wait(60000))
            return Outcome{Outcome::Failed, QStringLiteral("no end in time"), {}};
        return finished.last().at(0).value<Outcome>();
    }

    Outcome sendAndWait(qint64 id)
    {
        LetterSend send(*m_service, *m_store);
        send.setPollInterval(50);
        return run(send, [id](LetterSend& s) { return s.start(id); });
    }

    // The API calls, as "METHOD last-path-segments", in order.
    QStringList calls()
    {
        QStringList list;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            QString path = r.value(QStringLiteral("path")).toString();
            path = path.mid(path.indexOf(QLatin1Char('/'), QStringLiteral("/api/v3/").size()) + 1);
            list << r.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + path;
        }
        return list;
    }
    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& c : calls())
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QJsonArray messagesOf(const QString& address, const QString& label)
    {
        QJsonDocument answer;
        if (!m_fixture.server().admin("GET",
                                      QStringLiteral("messages?digests=1&address=%1&label=%2").arg(address, label),
                                      QJsonValue(), &answer))
            return {};
        return answer.array();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<LetterSend::Outcome>();
        qRegisterMetaType<SentLetterEnd>();
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        ensureMailboxUids();
        m_service = std::make_unique<ServiceAccess>();
        m_store = std::make_unique<LetterStore>(*f1);
    }
    void cleanupTestCase()
    {
        m_store.reset();
        m_service.reset();
        m_fixture.stop();
    }
    void init()
    {
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(
            m_fixture.server().setConfig(QJsonObject{{QStringLiteral("task_pending_polls"), 1},
                                                     {QStringLiteral("subject_limit"), 255},
                                                     {QStringLiteral("draft_after_send"), QStringLiteral("delete")}}));
        QVERIFY(m_fixture.clearRequests());
    }

    // A small letter goes in one call with its file inline; the task is followed; the letter
    // reaches the recipient with its file intact, the sent copy carries the program's reference,
    // and the local draft is gone.
    void smallLetterInline()
    {
        QByteArray sha;
        const QString pdf = file(QStringLiteral("pismo.pdf"), 70000, &sha);
        const qint64 id = stored({LetterRecipient{BrowserFixture::Gmina, QStringLiteral("Gmina")}},
                                 {LetterFile{pdf, {}}}, QStringLiteral("Wniosek mały"));
        const Outcome outcome = sendAndWait(id);
        QCOMPARE(outcome.kind, Outcome::Sent);
        QCOMPARE(outcome.recipients.size(), 1);
        QVERIFY(outcome.recipients.first().accepted());

        QCOMPARE(count(QStringLiteral("POST messages")), 1);
        QCOMPARE(count(QStringLiteral("POST drafts")), 0);
        QVERIFY(count(QStringLiteral("GET messages/tasks/")) >= 2); // status until finished, then the result
        StoredLetter row;
        QVERIFY(!m_store->find(id, row));
        QCOMPARE(m_store->recentRecipients().first().address, BrowserFixture::Gmina);

        const QJsonArray inbox = messagesOf(BrowserFixture::Gmina, QStringLiteral("INBOX"));
        QJsonObject received;
        for (const QJsonValue& m : inbox) {
            if (m[QStringLiteral("subject")].toString() == QStringLiteral("Wniosek mały"))
                received = m.toObject();
        }
        QVERIFY(!received.isEmpty());
        const QJsonObject attachment = received[QStringLiteral("attachments")].toArray().first().toObject();
        QCOMPARE(attachment[QStringLiteral("filename")].toString(), QStringLiteral("pismo.pdf"));
        QCOMPARE(attachment[QStringLiteral("sha256")].toString().toLatin1(), sha);
        QCOMPARE(messagesOf(BrowserFixture::Kancelaria, QStringLiteral("SENT")).size(), 1);
    }

    // Files beyond the inline limit go through a draft: made, each file uploaded in its own
    // streamed request with progress, the draft filled in and sent; the files arrive intact.
    void largeFilesThroughADraft()
    {
        QByteArray bigSha;
        const QString big = file(QStringLiteral("skan duży.pdf"), LetterLimits::InlineLimit + 1, &bigSha);
        QByteArray smallSha;
        const QString small = file(QStringLiteral("aneks.txt"), 1000, &smallSha);
        const qint64 id = stored({LetterRecipient{BrowserFixture::Gmina, {}}},
                                 {LetterFile{big, {}}, LetterFile{small, {}}}, QStringLiteral("Wniosek duży"));
        LetterSend send(*m_service, *m_store);
        send.setPollInterval(50);
        QSignalSpy progress(&send, &LetterSend::progress);
        const Outcome outcome = run(send, [id](LetterSend& s) { return s.start(id); });
        QCOMPARE(outcome.kind, Outcome::Sent);
        const QStringList sent = calls().filter(QRegularExpression(QStringLiteral("^(POST|PUT)")));
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent.at(0), QStringLiteral("POST drafts"));
        QVERIFY(sent.at(1).endsWith(QStringLiteral("/attachments/upload")));
        QVERIFY(sent.at(2).endsWith(QStringLiteral("/attachments/upload")));
        QVERIFY(sent.at(3).startsWith(QStringLiteral("PUT drafts/")));
        QCOMPARE(sent.at(4), QStringLiteral("POST drafts/send"));
        QCOMPARE(count(QStringLiteral("POST messages")), 0);
        bool uploadReported = false;
        for (const QList<QVariant>& p : progress)
            uploadReported = uploadReported || p.at(2).toLongLong() > LetterLimits::InlineLimit;
        QVERIFY(uploadReported);

        QJsonObject received;
        for (const QJsonValue& m : messagesOf(BrowserFixture::Gmina, QStringLiteral("INBOX"))) {
            if (m[QStringLiteral("subject")].toString() == QStringLiteral("Wniosek duży"))
                received = m.toObject();
        }
        const QJsonArray files = received[QStringLiteral("attachments")].toArray();
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0)[QStringLiteral("filename")].toString(), QStringLiteral("skan_duży.pdf"));
        QCOMPARE(files.at(0)[QStringLiteral("sha256")].toString().toLatin1(), bigSha);
        QCOMPARE(files.at(1)[QStringLiteral("sha256")].toString().toLatin1(), smallSha);
        QVERIFY(messagesOf(BrowserFixture::Kancelaria, QStringLiteral("DRAFTS")).isEmpty());
    }

    // One recipient refused: the others have the letter, the letter stays for the refused one
    // with the service's reason, and nothing is shown as sent to it.
    void refusedRecipientKept()
    {
        const qint64 id =
            stored({LetterRecipient{BrowserFixture::Gmina, {}}, LetterRecipient{Unknown, QStringLiteral("Nikt")}}, {},
                   QStringLiteral("Do dwóch"));
        const Outcome outcome = sendAndWait(id);
        QCOMPARE(outcome.kind, Outcome::Refused);
        QVERIFY2(outcome.text.contains(Unknown), qPrintable(outcome.text));
        StoredLetter row;
        QVERIFY(m_store->find(id, row));
        QCOMPARE(row.state, StoredLetter::State::Editing);
        const Letter left = Letter::fromJson(row.letter);
        QCOMPARE(left.to, (QList<LetterRecipient>{LetterRecipient{Unknown, QStringLiteral("Nikt")}}));
        QCOMPARE(row.outcome, outcome.text);
        QVERIFY(row.clientRef.isEmpty() && row.taskId.isEmpty());
        m_store->remove(id);
    }

    // The service refuses the letter itself: its reason is shown, nothing went, the draft stays.
    void serviceRefusalKeepsTheDraft()
    {
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("subject_limit"), 5}}));
        const qint64 id = stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {}, QStringLiteral("Za długi temat"));
        const Outcome outcome = sendAndWait(id);
        QCOMPARE(outcome.kind, Outcome::Failed);
        QVERIFY2(outcome.text.startsWith(QStringLiteral("Usługa odmówiła")), qPrintable(outcome.text));
        StoredLetter row;
        QVERIFY(m_store->find(id, row));
        QCOMPARE(row.state, StoredLetter::State::Editing);
        QCOMPARE(count(QStringLiteral("GET messages/tasks")), 0);
        m_store->remove(id);
    }

    // The send call's answer is lost after the service took the letter: the letter is found in
    // "Wysłane" by its reference and counted as sent; it went once.
    void lostAnswerFoundInSent()
    {
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("task_pending_polls"), 0}}));
        QVERIFY(m_fixture.server().addFault(QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                                        {QStringLiteral("path"), QStringLiteral("/messages$")},
                                                        {QStringLiteral("action"), QStringLiteral("drop")},
                                                        {QStringLiteral("apply"), true},
                                                        {QStringLiteral("times"), 0}}));
        const qint64 id =
            stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {}, QStringLiteral("Zgubiona odpowiedź"));
        const Outcome outcome = sendAndWait(id);
        QCOMPARE(outcome.kind, Outcome::Sent);
        QCOMPARE(count(QStringLiteral("POST messages")), 1);
        StoredLetter row;
        QVERIFY(!m_store->find(id, row));
    }

    // The send call got no answer and the letter is not in "Wysłane": whether it went is
    // unknown, and it is never sent again without the user: start() refuses it, a follow-up
    // only looks again.
    void noAnswerNeverResent()
    {
        QVERIFY(m_fixture.server().addFault(QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                                        {QStringLiteral("path"), QStringLiteral("/messages$")},
                                                        {QStringLiteral("action"), QStringLiteral("drop")},
                                                        {QStringLiteral("times"), 0}}));
        const qint64 id = stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {}, QStringLiteral("Bez odpowiedzi"));
        QCOMPARE(sendAndWait(id).kind, Outcome::Unknown);
        StoredLetter row;
        QVERIFY(m_store->find(id, row));
        QCOMPARE(row.state, StoredLetter::State::Unknown);
        QVERIFY(!row.clientRef.isEmpty());
        const int posts = count(QStringLiteral("POST messages"));

        LetterSend again(*m_service, *m_store);
        QVERIFY(!again.start(id));
        QCOMPARE(run(again, [id](LetterSend& s) { return s.resume(id); }).kind, Outcome::Unknown);
        QCOMPARE(count(QStringLiteral("POST messages")), posts);
        m_store->remove(id);
    }

    // The program stops while the task is followed: the next start follows the same task and
    // sends nothing.
    void followedAfterARestart()
    {
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("task_pending_polls"), 3}}));
        const qint64 id = stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {}, QStringLiteral("Po restarcie"));
        {
            auto send = std::make_unique<LetterSend>(*m_service, *m_store);
            send->setPollInterval(100000); // stops after the first look
            QVERIFY(send->start(id));
            StoredLetter row;
            QTRY_VERIFY(m_store->find(id, row) && row.state == StoredLetter::State::Following);
            QVERIFY(!row.taskId.isEmpty());
        } // the program stops here

        QCOMPARE(m_store->unfinished().size(), 1);
        LetterSend resumed(*m_service, *m_store);
        resumed.setPollInterval(50);
        QCOMPARE(run(resumed, [id](LetterSend& s) { return s.resume(id); }).kind, Outcome::Sent);
        QCOMPARE(count(QStringLiteral("POST messages")), 1);
        QVERIFY(m_store->unfinished().isEmpty());
    }

    // The sent letters are watched: a first look at a mailbox only learns; a letter whose status
    // reaches an end as the service's clock goes on is reported once, a refusal with its reasons;
    // the reading pane shows where a sent letter stands.
    void sentLettersFollowedToTheirEnd()
    {
        SentLetterWatch watch(*m_service, *m_store);
        QSignalSpy ended(&watch, &SentLetterWatch::letterEnded);
        QSignalSpy checked(&watch, &SentLetterWatch::checked);
        QVERIFY(watch.check());
        QVERIFY(!watch.check());
        QVERIFY(checked.wait(30000));
        QCOMPARE(ended.size(), 0); // what was there before is learnt, not announced

        QVERIFY(m_fixture.server().setConfig(
            QJsonObject{{QStringLiteral("rejected_recipients"), QJsonArray{BrowserFixture::Gmina}}}));
        QCOMPARE(
            sendAndWait(stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {}, QStringLiteral("Odrzucana"))).kind,
            Outcome::Sent);
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("rejected_recipients"), QJsonArray{}}}));
        QCOMPARE(
            sendAndWait(stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {}, QStringLiteral("Doręczana"))).kind,
            Outcome::Sent);
        QVERIFY(watch.check());
        QVERIFY(checked.wait(30000));
        QCOMPARE(ended.size(), 0); // on their way still

        QVERIFY(
            m_fixture.server().admin("POST", QStringLiteral("clock"), QJsonObject{{QStringLiteral("advance"), 60}}));
        QVERIFY(watch.check());
        QVERIFY(checked.wait(30000));
        // These two, and the letters the other cases sent, which reached their ends too.
        const qsizetype told = ended.size();
        QHash<QString, SentLetterEnd> bySubject;
        for (const QList<QVariant>& e : ended) {
            const SentLetterEnd end = e.at(0).value<SentLetterEnd>();
            bySubject.insert(end.subject, end);
        }
        QCOMPARE(bySubject.value(QStringLiteral("Doręczana")).status, QStringLiteral("Doręczona"));
        QCOMPARE(bySubject.value(QStringLiteral("Odrzucana")).status, QStringLiteral("Odrzucona"));
        QVERIFY(!bySubject.value(QStringLiteral("Odrzucana")).reasons.isEmpty());
        QCOMPARE(bySubject.value(QStringLiteral("Odrzucana")).recipient, BrowserFixture::Gmina);
        QCOMPARE(bySubject.value(QStringLiteral("Doręczana")).mailbox, mboxes.at(0).uid);

        QCOMPARE(told, bySubject.size()); // each once

        // Once told, not again.
        QVERIFY(watch.check());
        QVERIFY(checked.wait(30000));
        QCOMPARE(ended.size(), told);

        // The reading pane's status, with the service's reasons.
        MessageReader reader(*m_service);
        const ShowResult rejected =
            fetchAndWait(reader, bySubject.value(QStringLiteral("Odrzucana")).messageId, 0, true, true);
        QVERIFY2(rejected.failure.isEmpty(), qPrintable(rejected.failure));
        QVERIFY(rejected.shown.sentStatus.has_value());
        QVERIFY2(rejected.shown.sentStatus->startsWith(QStringLiteral("Odrzucona: ")),
                 qPrintable(*rejected.shown.sentStatus));
        QVERIFY(rejected.shown.evidences.has_value() && !rejected.shown.evidences->isEmpty());
        const ShowResult delivered =
            fetchAndWait(reader, bySubject.value(QStringLiteral("Doręczana")).messageId, 0, true, true);
        QCOMPARE(delivered.shown.sentStatus.value_or(QString()), QStringLiteral("Doręczona"));
    }

    // Cancel during an upload: nothing is sent, the draft stays to be sent later, and a second
    // start while one runs is refused.
    void cancelDuringUpload()
    {
        QVERIFY(
            m_fixture.server().addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/attachments/upload$")},
                                                    {QStringLiteral("action"), QStringLiteral("delay")},
                                                    {QStringLiteral("seconds"), 5},
                                                    {QStringLiteral("times"), 0}}));
        const QString big = file(QStringLiteral("wolny.bin"), LetterLimits::InlineLimit + 10);
        const qint64 id = stored({LetterRecipient{BrowserFixture::Gmina, {}}}, {LetterFile{big, {}}});
        LetterSend send(*m_service, *m_store);
        QSignalSpy finished(&send, &LetterSend::finished);
        QVERIFY(send.start(id));
        QVERIFY(!send.start(id));
        QTRY_VERIFY(send.cancellable() && count(QStringLiteral("POST drafts")) == 1);
        QTRY_VERIFY(calls().filter(QStringLiteral("/attachments/upload")).size() == 1 || send.cancellable());
        send.cancel();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<Outcome>().kind, Outcome::Cancelled);
        QCOMPARE(count(QStringLiteral("POST drafts/send")), 0);
        QCOMPARE(count(QStringLiteral("POST messages")), 0);
        StoredLetter row;
        QVERIFY(m_store->find(id, row));
        QCOMPARE(row.state, StoredLetter::State::Editing);
        m_store->remove(id);
    }
};

QTEST_GUILESS_MAIN(TestLetterSend)
#include "tst_lettersend.moc"
