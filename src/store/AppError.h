#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program: everything that fails raises it (or a subclass)
// with the text the user is shown by the top-level handler.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// An error reported by the database engine, carrying the engine's own message.
class DatabaseError : public AppError
{
public:
    DatabaseError(const QString& message, int code) : AppError(message), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};
