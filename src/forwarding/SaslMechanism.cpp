/*
 * Picks a SASL mechanism for an SMTP login and computes the client's messages for it. choose()
 * turns the stored type and the server's offer into a name, create() turns that name into an
 * object, and step() is then called once per client message. GNU SASL sessions do the work for the
 * standard mechanisms and share one library context; the small classes here build the other
 * messages themselves. An object carries the state of a single login, so each login needs a new
 * one.
 */
#include "forwarding/SaslMechanism.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>

#include <gsasl.h>

namespace {

// Ours, in the order AutoSelect prefers them: the strongest first.
const QStringList kAutoSelectOrder = {QStringLiteral("SCRAM-SHA-256"), QStringLiteral("SCRAM-SHA-1"),
                                      QStringLiteral("CRAM-SHA1"),     QStringLiteral("CRAM-MD5"),
                                      QStringLiteral("NTLM"),          QStringLiteral("PLAIN"),
                                      QStringLiteral("LOGIN")};
// Automatic choice skips these unless the connection is encrypted, because they send the password
// itself.
const QStringList kClearText = {QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};
const QStringList kFromGnuSasl = {QStringLiteral("PLAIN"),       QStringLiteral("LOGIN"),
                                  QStringLiteral("CRAM-MD5"),    QStringLiteral("NTLM"),
                                  QStringLiteral("SCRAM-SHA-1"), QStringLiteral("SCRAM-SHA-256")};
// Mechanisms whose server speaks first; the others send their first message with AUTH.
const QStringList kServerFirst = {QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5"), QStringLiteral("CRAM-SHA1")};

// One library context for the process, made on first use.
Gsasl* gnuSasl()
{
    // The context is released when the process ends. A failed gsasl_init is not retried: each
    // later call returns nullptr as well, and the library's mechanisms then count as unsupported.
    struct Context
    {
        // ctx must be declared before rc. Members are initialised in declaration order, so with
        // the two swapped the null initialiser would overwrite the pointer that gsasl_init has
        // just stored.
        Gsasl* ctx = nullptr;
        int rc = gsasl_init(&ctx);
        ~Context()
        {
            if (ctx)
                gsasl_done(ctx);
        }
    };
    static Context context;
    return context.rc == GSASL_OK ? context.ctx : nullptr;
}

// Owns the session it is given and finishes it on destruction. The library keeps the progress of
// the exchange in that session, so the steps must be made in the order the server's challenges
// arrive.
class GnuSaslMechanism : public SaslMechanism
{
public:
    GnuSaslMechanism(const QString& name, Gsasl_session* session) : SaslMechanism(name), m_session(session) {}
    ~GnuSaslMechanism() override { gsasl_finish(m_session); }

    bool clientFirst() const override { return !kServerFirst.contains(name()); }

    bool step(const QByteArray& challenge, QByteArray* response, QString* error) override
    {
        char* out = nullptr;
        size_t outLength = 0;
        const int rc = gsasl_step(m_session, challenge.constData(), size_t(challenge.size()), &out, &outLength);
        // GSASL_NEEDS_MORE is a success too: there is output to send and a further challenge is
        // expected. Other codes end the exchange with the library's own text.
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
            *error = QString::fromUtf8(gsasl_strerror(rc));
            return false;
        }
        *response = QByteArray(out, qsizetype(outLength));
        // The output buffer belongs to the library's allocator. It is copied into the response
        // first and then released with the matching gsasl_free.
        gsasl_free(out);
        return true;
    }

private:
    Gsasl_session* m_session;
};

// Not a registered SASL mechanism, but offered by some servers: CRAM-MD5 with HMAC-SHA1.
class CramSha1 : public SaslMechanism
{
public:
    explicit CramSha1(const SaslCredentials& c) : SaslMechanism(QStringLiteral("CRAM-SHA1")), m_credentials(c) {}
    bool clientFirst() const override { return false; }
    bool step(const QByteArray& challenge, QByteArray* response, QString*) override
    {
        // The password is the HMAC key and the challenge is the message. The answer is the user
        // name, a space and the digest as 40 lower-case hex digits (20 bytes of SHA-1).
        const QByteArray mac =
            QMessageAuthenticationCode::hash(challenge, m_credentials.password.toUtf8(), QCryptographicHash::Sha1);
        *response = m_credentials.username.toUtf8() + ' ' + mac.toHex();
        return true;
    }

private:
    SaslCredentials m_credentials;
};

// Bearer tokens: Google's XOAUTH2 and RFC 7628's OAUTHBEARER. A refused token comes back
// as a challenge holding the server's error, which the client must answer before the
// server's final reply.
class BearerToken : public SaslMechanism
{
public:
    BearerToken(const QString& name, const SaslCredentials& c) : SaslMechanism(name), m_credentials(c) {}
    bool step(const QByteArray&, QByteArray* response, QString*) override
    {
        const bool xoauth2 = name() == QStringLiteral("XOAUTH2");
        // A second call means that the server answered the token with an error challenge. XOAUTH2
        // replies with an empty message, OAUTHBEARER with the single byte 0x01, which goes out as
        // "AQ==" in Base64.
        if (m_sent) {
            *response = xoauth2 ? QByteArray() : QByteArray("\x01");
            return true;
        }
        m_sent = true;
        const QByteArray user = m_credentials.username.toUtf8();
        // The password field holds the access token. The byte 0x01 separates the fields, and two
        // of them end the message: user "u" with token "t" gives "user=u", 0x01, "auth=Bearer t",
        // 0x01, 0x01 for XOAUTH2.
        const QByteArray bearer = "auth=Bearer " + m_credentials.password.toUtf8() + "\x01\x01";
        if (xoauth2) {
            *response = "user=" + user + '\x01' + bearer;
            return true;
        }
        QByteArray saslName = user;
        // Comma and equals sign have a meaning in the header that carries the name, so "a,b=c"
        // becomes "a=2Cb=3Dc". The equals sign must be replaced first, or the "=" of a fresh "=2C"
        // would be escaped again.
        saslName.replace("=", "=3D").replace(",", "=2C");
        *response = "n," + (user.isEmpty() ? QByteArray() : "a=" + saslName) +
                    ",\x01host=" + m_credentials.host.toUtf8() + "\x01port=" + QByteArray::number(m_credentials.port) +
                    '\x01' + bearer;
        return true;
    }

private:
    SaslCredentials m_credentials;
    bool m_sent = false;
};

// Returns nullptr when the library has no context or cannot start the mechanism. On success the
// session passes to the returned object, which finishes it.
std::unique_ptr<SaslMechanism> fromGnuSasl(const QString& name, const SaslCredentials& credentials)
{
    Gsasl* ctx = gnuSasl();
    Gsasl_session* session = nullptr;
    if (!ctx || gsasl_client_start(ctx, name.toLatin1().constData(), &session) != GSASL_OK)
        return nullptr;
    gsasl_property_set(session, GSASL_AUTHID, credentials.username.toUtf8().constData());
    gsasl_property_set(session, GSASL_PASSWORD, credentials.password.toUtf8().constData());
    return std::make_unique<GnuSaslMechanism>(name, session);
}

} // namespace

// Names are compared exactly, so they must be in upper case; choose() returns them that way even
// if the server wrote them differently.
std::unique_ptr<SaslMechanism> SaslMechanism::create(const QString& name, const SaslCredentials& credentials)
{
    if (kFromGnuSasl.contains(name))
        return fromGnuSasl(name, credentials);
    if (name == QStringLiteral("CRAM-SHA1"))
        return std::make_unique<CramSha1>(credentials);
    if (name == QStringLiteral("XOAUTH2") || name == QStringLiteral("OAUTHBEARER"))
        return std::make_unique<BearerToken>(name, credentials);
    return nullptr;
}

// The library's mechanisms are listed only if its build supports them, while the three written
// here are always present. Without a library context just those three remain.
QStringList SaslMechanism::supported()
{
    QStringList names;
    Gsasl* ctx = gnuSasl();
    for (const QString& name : kFromGnuSasl) {
        if (ctx && gsasl_client_support_p(ctx, name.toLatin1().constData()))
            names << name;
    }
    return names + QStringList{QStringLiteral("CRAM-SHA1"), QStringLiteral("XOAUTH2"), QStringLiteral("OAUTHBEARER")};
}

QString SaslMechanism::choose(int authtype, const QStringList& offered, bool encrypted, QString* error)
{
    static const QStringList byType = {QString(),
                                       QStringLiteral("PLAIN"),
                                       QStringLiteral("LOGIN"),
                                       QStringLiteral("CRAM-MD5"),
                                       QStringLiteral("CRAM-SHA1"),
                                       QStringLiteral("NTLM"),
                                       QString(),
                                       QStringLiteral("XOAUTH2"),
                                       QStringLiteral("OAUTHBEARER")};
    constexpr int autoSelect = 6;
    // An explicit type is taken as it is, without looking at the offer or the encryption: 3 gives
    // CRAM-MD5 even if the server did not list it. Types 1 to 5, 7 and 8 have a name; 0, 9 or a
    // negative number ends in the error.
    if (authtype != autoSelect) {
        if (authtype > 0 && authtype < byType.size())
            return byType.at(authtype);
        *error = QStringLiteral("Nieznany sposób uwierzytelniania (%1).").arg(authtype);
        return QString();
    }
    if (offered.isEmpty()) {
        *error = QStringLiteral("Serwer nie oferuje uwierzytelniania (brak AUTH w odpowiedzi na EHLO).");
        return QString();
    }
    const QStringList usable = supported();
    // The first name in our order that passes wins, whatever the server's order. An unencrypted
    // offer of "PLAIN LOGIN CRAM-MD5" gives CRAM-MD5 if the library supports it, as the two
    // clear-text names are skipped.
    for (const QString& name : kAutoSelectOrder) {
        if (!offered.contains(name, Qt::CaseInsensitive) || !usable.contains(name))
            continue;
        if (!encrypted && kClearText.contains(name))
            continue;
        return name;
    }
    // Nothing passed the loop. The reason given depends on whether encryption would have made a
    // clear-text mechanism eligible, so that the user learns what to change. Offered names may
    // come in any letter case, hence toUpper().
    const bool onlyClearText = !encrypted && std::any_of(offered.begin(), offered.end(), [](const QString& m) {
        return kClearText.contains(m.toUpper());
    });
    *error = onlyClearText ? QStringLiteral("Serwer oferuje na połączeniu nieszyfrowanym tylko logowanie jawnym "
                                            "hasłem (%1). Należy włączyć szyfrowanie połączenia albo wybrać tę "
                                            "metodę wprost.")
                                 .arg(offered.join(QLatin1Char(' ')))
                           : QStringLiteral("Serwer nie oferuje żadnej obsługiwanej metody uwierzytelniania (%1).")
                                 .arg(offered.join(QLatin1Char(' ')));
    return QString();
}
