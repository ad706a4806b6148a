#pragma once

#include "service/HttpClient.h"
#include "service/JsonLookup.h"
#include "service/ServiceJob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ServiceAccess;

// What the address search looks for.
struct AddressQuery
{
    enum Kind
    {
        EntityName, // a public body, firm or organisation by its name
        Person,     // a natural person by first name and surname
        Nip,
        Regon,
        Krs,
        Pesel
    };
    Kind kind = EntityName;
    QString text;    // the name, the first name, or the number
    QString surname; // Person only

    // Why the query cannot be asked (in Polish), or empty.
    QString problem() const;
    // The search's request body for the sender's own address.
    JsonValue body(const QString& senderAddress) const;
};

// One address found.
struct AddressHit
{
    QString address;
    QString name;         // the holder's name, cleaned for showing
    QString details;      // identifiers and the town, for telling namesakes apart
    QString status;       // ACTIVE, CLOSED_RECOVERABLE, ...
    QString warning;      // the service's warning, if any
    bool blocked = false; // the service says a letter cannot be sent there
    bool canReceive() const { return !blocked && status == QLatin1String("ACTIVE"); }
    // The status as Polish text.
    QString statusText() const;
};

// The answers of the address search, read without showing anything: the addresses found (none
// for "nothing found", which the service reports as an error), or why the search failed.
struct AddressAnswer
{
    QList<AddressHit> hits;
    int total = 0;
    QString failure;
};
AddressAnswer readAddressAnswer(const QString& failure, const HttpResponse& response);

// One search of the service's address database at a time, as a service job for the mailbox
// that asks (the service checks that the sender is the token's mailbox). A new search
// replaces the one under way.
class AddressSearch : public QObject
{
    Q_OBJECT
public:
    explicit AddressSearch(ServiceAccess& service, QObject* parent = nullptr);
    ~AddressSearch() override;

    // Starts the search for the mailbox (its identity); false with the reason in problem when
    // the query or the mailbox cannot be asked.
    bool start(const AddressQuery& query, const QString& mailbox, QString* problem = nullptr);
    void cancel();
    bool isRunning() const { return m_job != nullptr; }

Q_SIGNALS:
    void finished(const AddressAnswer& answer);

private:
    ServiceAccess& m_service;
    QPointer<ServiceJob> m_job;
};
