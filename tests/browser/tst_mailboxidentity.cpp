#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

using M = MessageGridModel;

const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};

} // namespace

// A mailbox keeps its identity when the list of mailboxes changes under what holds it: the
// rows of an open folder, the folder's query and the background checks follow the mailbox,
// not the position it had.
class TestMailboxIdentity : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    std::unique_ptr<ServiceAccess> m_service;

    // The mailbox addresses named by the API calls since the log was cleared.
    QStringList addressesAsked()
    {
        QStringList addresses;
        for (const QJsonObject& request : m_fixture.apiRequests()) {
            const QString path = request.value(QStringLiteral("path")).toString();
            const QString address = path.section(QLatin1Char('/'), 3, 3);
            if (!addresses.contains(address))
                addresses << address;
        }
        return addresses;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_service = std::make_unique<ServiceAccess>();
    }
    void cleanupTestCase()
    {
        m_service.reset();
        m_fixture.stop();
    }
    void init()
    {
        m_fixture.useMailboxes();
        QVERIFY(m_fixture.server().clearFaults());
    }

    void identitiesAreGivenOnceAndUnique()
    {
        mboxes[1].uid = mboxes[0].uid = QString();
        const QString first = mailboxUid(0);
        QVERIFY(!first.isEmpty());
        QCOMPARE(mailboxUid(0), first);
        QVERIFY(mailboxUid(1) != first);
        // A record copied by hand does not share its identity.
        mboxes.append(mboxes.at(0));
        ensureMailboxUids();
        QVERIFY(mboxes.at(2).uid != first);
        QCOMPARE(mboxes.at(0).uid, first);
        QCOMPARE(indexOfMailbox(mboxes.at(2).uid), 2);
        QCOMPARE(indexOfMailbox(QString()), -1);
        QCOMPARE(indexOfMailbox(QStringLiteral("gone")), -1);
    }

    // The second mailbox's inbox on display, the first mailbox removed: the rows, a refresh and
    // the message shown all act on the second mailbox (now first in the list), and the next
    // background check announces nothing.
    void rowsFollowTheirMailboxWhenAnEarlierOneGoes()
    {
        ScriptedDialogs dialogs;
        const QString id = m_fixture.addMessage(
            BrowserFixture::Gmina,
            {{QStringLiteral("subject"), QStringLiteral("Decyzja")},
             {QStringLiteral("received"), true},
             {QStringLiteral("sender"), QJsonObject{{QStringLiteral("companyName"), QStringLiteral("Starostwo")}}}});
        QVERIFY(!id.isEmpty());
        MessageList list(*m_service);
        MessageReader reader(*m_service);
        MailboxChecker checker(*m_service);
        QSignalSpy announced(&checker, &MailboxChecker::newMessages);
        QVERIFY(checkAndWait(checker));
        QVERIFY(checkAndWait(checker));
        TNodeData inbox = Inbox;
        inbox.mboxidx = 1;
        QCOMPARE(openAndWait(list, 1, inbox), MessageList::Outcome::Loaded);
        const int row = list.grid().rowOfMessage(id);
        QVERIFY(row >= 0);
        QCOMPARE(list.grid().mailboxIndex(row), 1);

        // As the mailbox list window and the tree's menu do it.
        removembox(0);
        list.mailboxesChanged();
        QCOMPARE(mboxes.size(), 1);
        QCOMPARE(list.grid().mailboxIndex(row), 0);
        QVERIFY(m_fixture.clearRequests());
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().cell(list.grid().rowOfMessage(id), M::ColSubject), QStringLiteral("Decyzja"));
        const ShownMessage shown = shownRow(reader, list.grid(), list.grid().rowOfMessage(id));
        QVERIFY(shown.obtained);
        QCOMPARE(addressesAsked(), QStringList{BrowserFixture::Gmina});

        QVERIFY(checkAndWait(checker));
        QCOMPARE(announced.size(), 0);
        QVERIFY(dialogs.asked.isEmpty());

        // The folder's own mailbox removed: the list is emptied and forgotten.
        removembox(0);
        list.mailboxesChanged();
        QCOMPARE(list.grid().rowCount(), 0);
        QVERIFY(list.lastquery().url.isEmpty());
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::NoQuery);
    }

    // A letter arriving while another is read in the same interval is still announced: the
    // check compares the newest ids, not the unread count alone. The counts the start-up tree
    // read are the first baseline, so a letter of the first minute is announced too.
    void lettersAnnouncedByTheirIds()
    {
        ScriptedDialogs dialogs;
        MailboxChecker checker(*m_service);
        QSignalSpy announced(&checker, &MailboxChecker::newMessages);
        const JsonValue counts =
            getrequest(*m_service, m_service->mailboxUrl(0) + QStringLiteral("/numberMessages"), 0);
        checker.takeBaseline(0, counts);
        const QJsonObject sender{{QStringLiteral("firstName"), QStringLiteral("Ewa")},
                                 {QStringLiteral("lastName"), QStringLiteral("Zając")}};
        const QString early =
            m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Pierwsza")},
                                                              {QStringLiteral("sender"), sender}});
        QVERIFY(!early.isEmpty());
        QVERIFY(checkAndWait(checker));
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.at(0).at(0).toInt(), 0);
        QCOMPARE(announced.at(0).at(1).toInt(), 1);
        QCOMPARE(announced.at(0).at(3).toString(), QStringLiteral("Pierwsza"));

        // One letter read (received) and another arriving: the unread count stays the same.
        const int unread = checker.inboxUnread(0);
        const JsonValue full = getrequest(*m_service, m_service->messageUrl(0, early), 0,
                                          {{QStringLiteral("format"), QStringLiteral("full")}});
        QVERIFY(full.is_array());
        QVERIFY(!m_fixture
                     .addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Druga")},
                                                              {QStringLiteral("sender"), sender}})
                     .isEmpty());
        QVERIFY(checkAndWait(checker));
        QCOMPARE(checker.inboxUnread(0), unread);
        QCOMPARE(announced.size(), 2);
        QCOMPARE(announced.at(1).at(1).toInt(), 1);
        QCOMPARE(announced.at(1).at(3).toString(), QStringLiteral("Druga"));

        QVERIFY(checkAndWait(checker));
        QCOMPARE(announced.size(), 2);
        QVERIFY(dialogs.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMailboxIdentity)
#include "tst_mailboxidentity.moc"
