/*
 * Reads and changes the contacts table through the database objects of the shared store. Reading
 * copies the rows into a list, so callers hold no open query; the changes run as single statements
 * with bound values, so quotes in a name cannot alter the SQL.
 */
#include "store/AddressBook.h"

#include "store/DataModule.h"

QList<TContact> AddressBook::contacts()
{
    // This query object belongs to the store, not to this method: setting the text replaces
    // whatever statement it held.
    SqlQuery& query = m_store.FDQuery1;
    query.setSql(QStringLiteral("SELECT * FROM contacts order by id asc"));
    QList<TContact> list;
    for (query.open(); !query.eof(); query.nextRow()) {
        list.append(TContact{query.value(QStringLiteral("id")).toLongLong(),
                             query.value(QStringLiteral("name")).toString(),
                             query.value(QStringLiteral("email")).toString()});
    }
    query.close();
    return list;
}

qint64 AddressBook::add(const QString& name, const QString& email)
{
    SqlCipherDatabase& db = m_store.FDConnection1;
    db.exec(QStringLiteral("INSERT INTO contacts (name, email) values (:name,:email)"),
            {{QStringLiteral(":name"), name.trimmed()}, {QStringLiteral(":email"), email.trimmed()}});
    // Read directly after the insert, since another insert on this connection would replace the
    // value.
    return db.lastInsertRowId();
}

void AddressBook::update(qint64 id, const QString& name, const QString& email)
{
    // An id that matches no row changes nothing.
    m_store.FDConnection1.exec(QStringLiteral("UPDATE contacts SET name = :name, email = :email WHERE id = :id"),
                               {{QStringLiteral(":name"), name.trimmed()},
                                {QStringLiteral(":email"), email.trimmed()},
                                {QStringLiteral(":id"), id}});
}

void AddressBook::remove(qint64 id)
{
    m_store.FDConnection1.exec(QStringLiteral("DELETE FROM contacts where id = :id"), {{QStringLiteral(":id"), id}});
}
