/*
 * Sets up and tears down the environment the browser tests run in, and reads back what the program
 * asked of the simulator. A profile comes first, then the simulator, whose ports and CA file go
 * into the settings before the store is opened. Helpers that add data post to the simulator's
 * admin interface, while the request lists are filtered from its log. Everything but the two
 * mailbox records goes through m_server, which exists from start() until stop().
 */
#include "BrowserFixture.h"

#include "store/AppError.h"
#include "store/DataModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

bool BrowserFixture::start(const QStringList& simulatorArguments)
{
    m_profile = std::make_unique<TestProfile>();
    m_server = std::make_unique<SandboxServer>();
    // The reason is copied into m_error at each failure, so error() stays readable after stop()
    // has destroyed the server.
    if (!m_server->start(simulatorArguments)) {
        m_error = m_server->lastError();
        return false;
    }
    m_server->applyToSettings();
    m_kancelariaKey = SandboxServer::makeMailboxKey();
    m_gminaKey = SandboxServer::makeMailboxKey();
    // The || stops at the first registration that fails, so lastError() belongs to that one and
    // the second mailbox is not tried.
    if (!m_server->registerSystem(Kancelaria, QStringLiteral("Skrytex"), m_kancelariaKey.csr) ||
        !m_server->registerSystem(Gmina, QStringLiteral("Skrytex"), m_gminaKey.csr)) {
        m_error = m_server->lastError();
        return false;
    }
    try {
        openstore();
    } catch (const AppError& e) {
        m_error = e.message();
        return false;
    }
    return true;
}

void BrowserFixture::stop()
{
    // The global mailbox list outlives this object, so it is emptied here by hand. Both resets
    // accept a null pointer, so stop() also works after a start() that failed halfway.
    mboxes.clear();
    m_server.reset();
    m_profile.reset();
}

TSkrzynka BrowserFixture::kancelaria() const
{
    return SandboxServer::mailbox(QStringLiteral("Kancelaria"), Kancelaria, QStringLiteral("Skrytex"),
                                  m_kancelariaKey.keyprv);
}

TSkrzynka BrowserFixture::gmina() const
{
    return SandboxServer::mailbox(QStringLiteral("Gmina"), Gmina, QStringLiteral("Skrytex"), m_gminaKey.keyprv);
}

void BrowserFixture::useMailboxes()
{
    mboxes = {kancelaria(), gmina()};
}

QString BrowserFixture::addMessage(const QString& address, const QJsonObject& fields)
{
    QJsonObject body = fields;
    // insert() replaces an existing key, so the address argument wins over an "address" in fields.
    body.insert(QStringLiteral("address"), address);
    QJsonDocument answer;
    if (!m_server->admin("POST", QStringLiteral("messages"), body, &answer))
        return QString();
    // An answer without a string messageId also gives an empty result, the same as a failed call.
    return answer.object().value(QStringLiteral("messageId")).toString();
}

bool BrowserFixture::addFolder(const QString& address, const QString& name, const QString& label)
{
    return m_server->admin("POST", QStringLiteral("folders"),
                           QJsonObject{{QStringLiteral("address"), address},
                                       {QStringLiteral("name"), name},
                                       {QStringLiteral("label"), label}});
}

bool BrowserFixture::generate(const QString& address, const QString& label, int count, const QJsonValue& opened)
{
    // The seed is the same in each call, so two calls differ just in the arguments passed here.
    return m_server->admin("POST", QStringLiteral("generate"),
                           QJsonObject{{QStringLiteral("address"), address},
                                       {QStringLiteral("label"), label},
                                       {QStringLiteral("count"), count},
                                       {QStringLiteral("opened"), opened},
                                       {QStringLiteral("seed"), 7}});
}

QList<QJsonObject> BrowserFixture::apiRequests()
{
    QList<QJsonObject> list;
    // A log that could not be read arrives as an empty array, so an empty result alone does not
    // prove that the program was silent.
    const QJsonArray all = m_server->requests();
    for (const QJsonValue& v : all) {
        if (v.toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/api/v3/")))
            list << v.toObject();
    }
    return list;
}

QList<QJsonObject> BrowserFixture::fullFetches()
{
    // Matches a path that ends in one message id: ".../messages/17" passes, while ".../messages"
    // and ".../messages/17/attachments" do not.
    static const QRegularExpression onePath(QStringLiteral("/messages/[^/]+$"));
    QList<QJsonObject> list;
    for (const QJsonObject& r : apiRequests()) {
        const QString query = r.value(QStringLiteral("query")).toString();
        // A fetch counts as full unless its query names one of the two reduced forms, so a GET
        // with no format at all is included.
        if (r.value(QStringLiteral("method")).toString() == QLatin1String("GET") &&
            onePath.match(r.value(QStringLiteral("path")).toString()).hasMatch() &&
            !query.contains(QStringLiteral("format=metadata")) && !query.contains(QStringLiteral("format=minimal")))
            list << r;
    }
    return list;
}
