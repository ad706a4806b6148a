#pragma once

#include <QList>
#include <QString>

class Tf1;

// One named address of the address book.
struct TContact
{
    qint64 id = 0;
    QString name;  // the display name as cleaned by contactname
    QString email; // the address as typed

    bool operator==(const TContact&) const = default;
};

// The address book (table contacts). Names and addresses are stored as given: the window
// cleans and checks them first.
class AddressBook
{
public:
    explicit AddressBook(Tf1& store) : m_store(store) {}

    // Every contact in the order they were added.
    QList<TContact> contacts();
    // The new contact's id.
    qint64 add(const QString& name, const QString& email);
    void update(qint64 id, const QString& name, const QString& email);
    void remove(qint64 id);

private:
    Tf1& m_store;
};
