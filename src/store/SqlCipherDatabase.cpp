/*
 * Puts the SQLite C API, with its encryption key call, behind classes that throw DatabaseError.
 * SQL with parameters goes through SqlStatement: the constructor prepares, bind() fills in values,
 * next() steps and the destructor finalizes. SqlQuery keeps one such statement and tracks in m_eof
 * whether a row is current. Statements, transactions and queries hold a reference to the
 * connection object, so it must outlive them.
 */
#include "store/SqlCipherDatabase.h"

#include "store/AppError.h"

// Makes sqlite3.h declare sqlite3_key, so it has to stand before the include.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QRegularExpression>

namespace {

bool isRawKey(const QString& password)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex64.match(password).hasMatch();
}

[[noreturn]] void raiseMessage(const char* message, int code)
{
    throw DatabaseError(QString::fromUtf8(message ? message : "unknown database error"), code);
}

} // namespace

SqlCipherDatabase::~SqlCipherDatabase()
{
    close();
}

void SqlCipherDatabase::raise(int code) const
{
    // SQLite keeps only the text of its latest call, so raise before making another on this
    // connection.
    raiseMessage(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code), code);
}

void SqlCipherDatabase::open(const QString& path, const QString& password)
{
    // A refused password or a failed open therefore leaves the object closed.
    close();
    // An empty password would create or open a file that is not encrypted at all.
    if (password.isEmpty())
        throw DatabaseError(QStringLiteral("Odmowa otwarcia bazy danych bez klucza szyfrowania: ") + path, SQLITE_MISUSE);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Even a failed open can yield a handle; its message must be copied before the handle is
        // closed.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(message + QStringLiteral(": ") + path, rc);
    }
    m_db = db;
    m_path = path;
    // Sixty-four hex digits become x'...', 67 bytes in all, which SQLCipher uses as the key
    // without deriving one.
    const QByteArray key = isRawKey(password) ? QByteArray("x'") + password.toLatin1() + "'" : password.toUtf8();
    // The key has to be set before any statement reads the file.
    if (const int krc = sqlite3_key(m_db, key.constData(), int(key.size())); krc != SQLITE_OK) {
        const int code = krc;
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        close();
        throw DatabaseError(message, code);
    }
    // Later errors carry detailed codes, such as 2067 for a unique constraint instead of the
    // general 19.
    sqlite3_extended_result_codes(m_db, 1);
    // A busy file (another connection mid-write) is waited for rather than failed at once.
    sqlite3_busy_timeout(m_db, 5000);
    execScript(QStringLiteral("PRAGMA synchronous = NORMAL; PRAGMA locking_mode = NORMAL;"));
}

void SqlCipherDatabase::close()
{
    if (m_db) {
        // With statements still unfinalized, close_v2 defers the release until the last one is
        // finalized; sqlite3_close would refuse with SQLITE_BUSY.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqlCipherDatabase::execScript(const QString& sql)
{
    if (!m_db)
        raiseMessage("database is not open", SQLITE_MISUSE);
    char* error = nullptr;
    // Stops at the first failing statement; outside a transaction the earlier ones stay done.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw DatabaseError(message, rc);
    }
}

int SqlCipherDatabase::exec(const QString& sql, const SqlParams& params)
{
    SqlStatement statement(*this, sql);
    statement.bindAll(params);
    statement.exec();
    // Counts the latest INSERT, UPDATE or DELETE on the connection; other statements leave the
    // earlier count standing.
    return sqlite3_changes(m_db);
}

QVariant SqlCipherDatabase::scalar(const QString& sql, const SqlParams& params)
{
    SqlStatement statement(*this, sql);
    statement.bindAll(params);
    // A NULL value and a missing row both give an invalid QVariant.
    return statement.next() ? statement.value(0) : QVariant();
}

qint64 SqlCipherDatabase::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

SqlStatement::SqlStatement(SqlCipherDatabase& db, const QString& sql) : m_db(db)
{
    if (!db.handle())
        raiseMessage("database is not open", SQLITE_MISUSE);
    const QByteArray text = sql.toUtf8();
    // Compiles just the first statement of the text. On failure m_stmt stays null, so there is
    // nothing to finalize although the destructor will not run.
    const int rc = sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc);
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqlStatement::bind(const QString& name, const QVariant& value)
{
    // SQLite's parameter names include the colon: "id" is looked up as ":id".
    const QString key = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    const int index = sqlite3_bind_parameter_index(m_stmt, key.toUtf8().constData());
    if (index == 0)
        raiseMessage(QStringLiteral("no parameter named %1").arg(key).toUtf8().constData(), SQLITE_RANGE);
    int rc = SQLITE_OK;
    // In Qt 6 a QVariant holding a null QString is not itself null, so it is bound below as empty
    // text.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone before the statement is
            // stepped.
            rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Dates land here too: 31 January 2025 is bound as 2025-01-31.
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        m_db.raise(rc);
}

void SqlStatement::bindAll(const SqlParams& params)
{
    for (const auto& [name, value] : params)
        bind(name, value);
}

bool SqlStatement::next()
{
    // A further step after SQLITE_DONE would run the statement from the start again, hence the
    // m_eof guard in SqlQuery.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.raise(rc);
}

void SqlStatement::exec()
{
    while (next()) {
    }
}

void SqlStatement::reset()
{
    sqlite3_reset(m_stmt);
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqlStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QVariant SqlStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                                   sqlite3_column_bytes(m_stmt, column)));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                          sqlite3_column_bytes(m_stmt, column)));
    }
}

QVariant SqlStatement::value(const QString& column) const
{
    // With duplicate column names the leftmost wins.
    for (int i = 0; i < columnCount(); ++i) {
        if (columnName(i).compare(column, Qt::CaseInsensitive) == 0)
            return value(i);
    }
    raiseMessage(QStringLiteral("no column named %1").arg(column).toUtf8().constData(), SQLITE_RANGE);
}

qint64 SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

SqlTransaction::SqlTransaction(SqlCipherDatabase& db) : m_db(db)
{
    m_db.execScript(QStringLiteral("BEGIN"));
}

SqlTransaction::~SqlTransaction()
{
    // Bypasses execScript(), which could throw out of a destructor.
    if (!m_done && m_db.isOpen())
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqlTransaction::commit()
{
    m_db.execScript(QStringLiteral("COMMIT"));
    // Reached only when COMMIT succeeded; otherwise the destructor rolls back.
    m_done = true;
}

void SqlQuery::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    m_params.clear();
}

void SqlQuery::setParam(const QString& name, const QVariant& value)
{
    // Names are compared as written: "id" and ":id" make two entries, and bindAll() lets the later
    // one win.
    for (auto& param : m_params) {
        if (param.first == name) {
            param.second = value;
            return;
        }
    }
    m_params.append({name, value});
}

void SqlQuery::prepare()
{
    if (!m_stmt || m_preparedSql != m_sql) {
        m_stmt.reset();
        m_stmt = std::make_unique<SqlStatement>(m_db, m_sql);
        m_preparedSql = m_sql;
    } else {
        // Binding to a statement that is mid-run fails with SQLITE_MISUSE, so it is reset first.
        m_stmt->reset();
    }
    m_stmt->bindAll(m_params);
}

void SqlQuery::open()
{
    prepare();
    m_eof = !m_stmt->next();
}

void SqlQuery::nextRow()
{
    if (!m_eof)
        m_eof = !m_stmt->next();
}

QVariant SqlQuery::value(const QString& column) const
{
    return m_stmt && !m_eof ? m_stmt->value(column) : QVariant();
}

QVariant SqlQuery::value(int column) const
{
    return m_stmt && !m_eof ? m_stmt->value(column) : QVariant();
}

void SqlQuery::execSql()
{
    prepare();
    m_stmt->exec();
    m_eof = true;
}

void SqlQuery::close()
{
    // The reset ends a read in progress; the statement is kept for the next open().
    if (m_stmt)
        m_stmt->reset();
    m_eof = true;
}

void SqlQuery::release()
{
    m_stmt.reset();
    m_preparedSql.clear();
    m_eof = true;
}
