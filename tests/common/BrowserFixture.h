#pragma once

#include "SandboxServer.h"
#include "TestProfile.h"
#include "store/Config.h"

#include <QJsonObject>
#include <QList>
#include <memory>

// What the browser's tests share: a throw-away profile with the store open, the simulator
// with one registered mailbox (Kancelaria) and an empty second one, and a look at the API
// calls the program made.
class BrowserFixture
{
public:
    static inline const QString Kancelaria = QStringLiteral("AE:PL-51234-98765-KANCL-31");
    static inline const QString Gmina = QStringLiteral("AE:PL-20481-33017-GMINA-16");

    // Starts the simulator (without its demo data), registers both mailboxes and opens the
    // store. False with the reason in error() on failure.
    bool start(const QStringList& simulatorArguments = {QStringLiteral("--empty")});
    void stop();
    QString error() const { return m_error; }
    SandboxServer& server() { return *m_server; }

    // Both mailboxes in mboxes, Kancelaria first.
    void useMailboxes();
    TSkrzynka kancelaria() const;
    TSkrzynka gmina() const;

    // Adds a message to a mailbox; returns its id (empty on failure).
    QString addMessage(const QString& address, const QJsonObject& fields);
    bool addFolder(const QString& address, const QString& name, const QString& label);
    bool generate(const QString& address, const QString& label, int count, const QJsonValue& opened = false);

    // The program's API calls since the log was last cleared, oldest first; token requests
    // are left out.
    QList<QJsonObject> apiRequests();
    // The full fetches (GET of one message without the metadata or minimal form) among them.
    QList<QJsonObject> fullFetches();
    bool clearRequests() { return m_server->clearRequests(); }

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<SandboxServer> m_server;
    TestMailboxKey m_kancelariaKey;
    TestMailboxKey m_gminaKey;
    QString m_error;
};
