#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One SMTP reply: its three-digit code and the texts after the code, a line each.
struct SmtpReply
{
    int code = 0;
    QStringList lines;
    QString text() const;
};

// Cuts the bytes a server sends into replies (RFC 5321, 4.2): lines end in LF or CR LF,
// each starts with three digits followed by a space, a hyphen (more lines follow) or
// nothing. Bytes may arrive in any pieces; the replies are the same however they are cut.
//
// Anything else is the server's fault and ends the reading: a line that is no reply line,
// a line longer than MaxLineBytes, or one reply longer than MaxReplyBytes (a server that
// never ends its continuation lines must not grow our memory without end).
class SmtpReplyReader
{
public:
    static constexpr qsizetype MaxLineBytes = 1 << 20;
    static constexpr qsizetype MaxReplyBytes = 4 << 20;

    enum class Status
    {
        NeedMore,
        Reply,
        Error
    };

    void append(const QByteArray& bytes) { m_buffer += bytes; }
    // The next complete reply, if the bytes so far hold one. After Error, errorText says
    // what was wrong and the reader stays failed until clear().
    Status next(SmtpReply* reply, QString* errorText);
    // Bytes received after the last complete reply (a STARTTLS check: nothing may follow 220).
    bool hasPendingBytes() const { return m_read < m_buffer.size() || !m_partial.lines.isEmpty(); }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;    // where the next line starts
    qsizetype m_scanned = 0; // no line end before this (from m_read on): a line that arrives
                             // in many small pieces is searched once, not once per piece
    SmtpReply m_partial;
    qsizetype m_partialBytes = 0;
    QString m_error;
};

// What an EHLO reply announces: its keywords in upper case ("STARTTLS", "8BITMIME", "AUTH")
// and, from the AUTH lines, the mechanisms without repeats.
struct SmtpCapabilities
{
    QStringList keywords;
    QStringList authMechanisms;
};
SmtpCapabilities parseEhloReply(const SmtpReply& reply);
