#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// Named parameters for a statement: (":name", value). An invalid QVariant binds NULL.
using SqlParams = QList<std::pair<QString, QVariant>>;

// One connection to an encrypted database file. Engine failures raise DatabaseError with
// the engine's own message; a wrong key is only noticed by the first statement.
class SqlCipherDatabase
{
public:
    SqlCipherDatabase() = default;
    ~SqlCipherDatabase();
    SqlCipherDatabase(const SqlCipherDatabase&) = delete;
    SqlCipherDatabase& operator=(const SqlCipherDatabase&) = delete;

    // Opens (creating when missing) the file under the given password. A password of 64
    // hexadecimal characters is used as the raw 256-bit key, anything else as a passphrase.
    void open(const QString& path, const QString& password);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    // Runs a script of one or more statements without parameters.
    void execScript(const QString& sql);
    // Runs one statement with named parameters; returns the number of rows changed.
    int exec(const QString& sql, const SqlParams& params = {});
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const SqlParams& params = {});
    qint64 lastInsertRowId() const;

    sqlite3* handle() const { return m_db; }
    [[noreturn]] void raise(int code) const;

private:
    sqlite3* m_db = nullptr;
    QString m_path;
};

// A prepared statement. Step through rows with next(); read columns by index or name.
class SqlStatement
{
public:
    SqlStatement(SqlCipherDatabase& db, const QString& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds ":name" (the colon may be left out). Unknown names raise.
    void bind(const QString& name, const QVariant& value);
    void bindAll(const SqlParams& params);
    // Advances to the next row; false when there is none (the statement is then done).
    bool next();
    // Runs a statement without a result set to its end.
    void exec();
    // Makes the statement ready to run again; bindings stay.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QVariant value(int column) const;
    QVariant value(const QString& column) const;
    QString text(int column) const { return value(column).toString(); }
    qint64 integer(int column) const;

private:
    SqlCipherDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Rolls back unless committed.
class SqlTransaction
{
public:
    explicit SqlTransaction(SqlCipherDatabase& db);
    ~SqlTransaction();
    void commit();

private:
    SqlCipherDatabase& m_db;
    bool m_done = false;
};

// The shared query object: SQL text and named parameters set by the caller, then either
// opened (rows read with next()/value()) or executed. The statement is prepared again only
// when the SQL text changes.
class SqlQuery
{
public:
    explicit SqlQuery(SqlCipherDatabase& db) : m_db(db) {}

    void setSql(const QString& sql);
    QString sql() const { return m_sql; }
    void setParam(const QString& name, const QVariant& value);
    void clearParams() { m_params.clear(); }

    void open();           // runs the SQL; the first row (if any) is current
    bool eof() const { return m_eof; }
    void nextRow();        // moves to the next row
    QVariant value(const QString& column) const;
    QVariant value(int column) const;
    void execSql();        // runs a statement without a result set
    void close();
    // Drops the prepared statement; needed before its connection is closed or reopened.
    void release();

private:
    void prepare();

    SqlCipherDatabase& m_db;
    QString m_sql;
    SqlParams m_params;
    std::unique_ptr<SqlStatement> m_stmt;
    QString m_preparedSql;
    bool m_eof = true;
};
