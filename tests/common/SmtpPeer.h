#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The SMTP test peer (tools/smtpserver/smtp_peer.py) for one test: started on free ports in
// a throw-away folder with its own test CA, driven over its control channel (one JSON
// line each way), stopped when the object goes.
//
// Calls that change the peer return false on failure, with the reason in lastError().
class SmtpPeer
{
public:
    SmtpPeer();
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    // Starts the peer; extra options go to the script (e.g. --mail-dir DIR).
    bool start(const QStringList& extraArguments = {});
    void stop();
    QString lastError() const { return m_error; }

    quint16 port() const { return m_port; }       // plain, with STARTTLS
    quint16 tlsPort() const { return m_tlsPort; } // implicit TLS
    QString caPath() const { return m_caPath; }

    // Changes settings of the peer (users, mechanisms, starttls, auth_over_plain,
    // auth_required, cert, faults) for the connections that follow.
    bool configure(const QJsonObject& settings);
    // Back to the defaults, with an empty log.
    bool reset();
    // The log: "steps" (every command with its connection and whether it came encrypted),
    // "auth" (every verdict) and "messages" (every message taken).
    QJsonObject log();
    // The commands of the log in order, as "EHLO", "AUTH PLAIN", "MAIL", ...; the
    // connection and the end of the data are left out.
    QStringList commands();

    static QString script();

private:
    bool request(const QJsonObject& request, QJsonObject* answer = nullptr);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_caPath;
    QString m_error;
};
