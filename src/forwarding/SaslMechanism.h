#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// What a mechanism needs to know of the account and the connection.
struct SaslCredentials
{
    QString username;
    QString password; // the access token for XOAUTH2 and OAUTHBEARER
    QString host;     // the server as the user named it (OAUTHBEARER sends it)
    quint16 port = 0;
};

// The client side of one SASL exchange (RFC 4422). Messages are raw bytes; the SMTP
// client does the Base64 of the AUTH command.
//
// The standard mechanisms come from GNU SASL; CRAM-SHA1, XOAUTH2 and OAUTHBEARER, which
// it lacks, are written here.
class SaslMechanism
{
public:
    virtual ~SaslMechanism() = default;

    // The mechanism for its registered name (upper case), or nullptr when unsupported.
    static std::unique_ptr<SaslMechanism> create(const QString& name, const SaslCredentials& credentials);
    // Every name create() accepts.
    static QStringList supported();

    // The mechanism for a stored authentication type (1 Plain ... 8 OAuthBearer; 6 picks
    // the strongest that the server offers and that is supported). A clear-text mechanism
    // (PLAIN, LOGIN) is picked automatically only on an encrypted connection; a token
    // mechanism never. Empty, with the reason in error, when there is none.
    static QString choose(int authtype, const QStringList& offered, bool encrypted, QString* error);

    QString name() const { return m_name; }
    // Whether the client speaks first: its first message goes with the AUTH command.
    virtual bool clientFirst() const { return true; }
    // The answer to the server's challenge (empty for the first message of a client-first
    // mechanism). False, with a readable reason in error, when the exchange cannot go on.
    virtual bool step(const QByteArray& challenge, QByteArray* response, QString* error) = 0;

protected:
    explicit SaslMechanism(const QString& name) : m_name(name) {}

private:
    QString m_name;
};
