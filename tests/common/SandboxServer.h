#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "store/Config.h"
#include <memory>

class QNetworkAccessManager;

// A mailbox's key material made with OpenSSL's command-line tool, stored the way the
// mailbox editor stores it.
struct TestMailboxKey
{
    QString keyprv;    // RSA 2048, encrypted PKCS #8 PEM (AES-256) under the empty password
    QString csr;       // PKCS #10 PEM signed with SHA-256
    QString publicKey; // SubjectPublicKeyInfo PEM
};

// The local e-Delivery simulator (tools/sandbox) for one test: started on free ports in a
// throw-away state folder, stopped when the object goes. Admin calls go over HTTPS with
// Qt's own network stack, so they do not share code with the client under test.
//
// Calls that change the simulator return false on failure, with the reason in lastError(),
// for QVERIFY2(server.addFault(...), qPrintable(server.lastError())).
class SandboxServer
{
public:
    SandboxServer();
    ~SandboxServer();
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Starts "serve" with the extra options (e.g. --empty, --clock-offset 120) and waits for
    // its READY line.
    bool start(const QStringList& extraArguments = {});
    void stop();
    bool isRunning() const;
    QString lastError() const { return m_error; }

    int httpsPort() const { return m_httpsPort; }
    int sntpPort() const { return m_sntpPort; }
    QString caPath() const { return m_caPath; }
    QString stateDir() const { return m_dir.path(); }
    QString hostAndPort() const; // "localhost:<https port>"
    // Points settings() at the simulator: API and identity hosts, time server, CA file.
    void applyToSettings() const;

    // One admin request; the parsed answer (null when not JSON). A status outside 2xx
    // counts as failure.
    bool admin(const QByteArray& method, const QString& path, const QJsonValue& body = QJsonValue(),
               QJsonDocument* answer = nullptr);

    bool registerSystem(const QString& address, const QString& sysname, const QString& csrPem);
    bool addFault(const QJsonObject& rule);
    bool clearFaults();
    bool setConfig(const QJsonObject& values);
    bool revokeTokens();
    bool reset();
    // The client's requests, oldest first (admin calls left out); empty on failure.
    QJsonArray requests();
    bool clearRequests();
    // A header of one logged request, by name without regard to case; empty when absent.
    static QString requestHeader(const QJsonObject& entry, const QString& name);

    // The repository root: SKRYTEX_SOURCE_DIR, else found above the test executable.
    static QString sourceDir();
    // A mailbox record for the simulator's service with the given key (PEM).
    static TSkrzynka mailbox(const QString& name, const QString& address, const QString& sysname,
                             const QString& keyprv);
    // A fresh RSA key with its CSR (common name cn), made by the openssl tool.
    static TestMailboxKey makeMailboxKey(const QString& cn = QStringLiteral("Skrytex"));
    // Runs the openssl tool; false (and the tool's message in error) on failure.
    static bool runOpenSsl(const QStringList& arguments, QByteArray* output = nullptr, QString* error = nullptr,
                           const QByteArray& input = QByteArray());

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QProcess m_process;
    int m_httpsPort = 0;
    int m_sntpPort = 0;
    QString m_caPath;
    QString m_error;
};
