/*
 * Turns the bytes of a server connection into whole replies and reads an EHLO reply's
 * announcements. Bytes gather in m_buffer; next() takes complete lines from it and collects them
 * in m_partial until a line without a hyphen closes the reply. One append may complete several
 * replies, so next() has to be called until it stops returning Reply. An error is kept, and only
 * clear() makes the reader usable again.
 */
#include "forwarding/SmtpReply.h"

#include <algorithm>
#include <utility>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QString SmtpReply::text() const
{
    return QString::number(code) + QLatin1Char(' ') + lines.join(QStringLiteral("\r\n"));
}

SmtpReplyReader::Status SmtpReplyReader::next(SmtpReply* reply, QString* errorText)
{
    auto failed = [&](const QString& text) {
        if (m_error.isEmpty())
            m_error = text;
        m_buffer.clear();
        m_read = 0;
        m_scanned = 0;
        *errorText = m_error;
        return Status::Error;
    };
    // Bytes appended after a failure are thrown away here, and the first error text is given
    // again.
    if (!m_error.isEmpty())
        return failed(m_error);
    for (;;) {
        // Lines are read from m_read on; the bytes before it are dropped once, not per line.
        const qsizetype end = m_buffer.indexOf('\n', std::max(m_read, m_scanned));
        if (end < 0) {
            m_buffer.remove(0, m_read);
            m_read = 0;
            // What remains is one unfinished line, so the next search starts at its end: with "250
            // o" held, at index 5.
            m_scanned = m_buffer.size();
            if (m_buffer.size() > MaxLineBytes)
                return failed(QStringLiteral("Serwer przysłał nieprawidłową odpowiedź (zbyt długi wiersz)."));
            return Status::NeedMore;
        }
        // A long line that arrives whole never passes the check above, so it is measured here too.
        if (end - m_read > MaxLineBytes)
            return failed(QStringLiteral("Serwer przysłał nieprawidłową odpowiedź (zbyt długi wiersz)."));
        QByteArray line = m_buffer.mid(m_read, end - m_read);
        m_read = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const bool wellFormed = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) &&
                                (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!wellFormed)
            return failed(QStringLiteral("Serwer przysłał nieprawidłową odpowiedź: ") +
                          QString::fromUtf8(line.left(200)));
        m_partialBytes += line.size();
        if (m_partialBytes > MaxReplyBytes)
            return failed(QStringLiteral("Serwer przysłał nieprawidłową odpowiedź (zbyt długa odpowiedź)."));
        // A bare "250" adds an empty text, so each reply has at least one line.
        m_partial.lines << QString::fromUtf8(line.mid(4));
        if (line.size() > 3 && line[3] == '-')
            continue;
        // The last line's code is the reply's (RFC 5321 wants them all equal).
        m_partial.code = line.left(3).toInt();
        *reply = std::exchange(m_partial, SmtpReply());
        m_partialBytes = 0;
        if (m_read == m_buffer.size()) {
            m_buffer.clear();
            m_read = 0;
            m_scanned = 0;
        }
        return Status::Reply;
    }
}

void SmtpReplyReader::clear()
{
    m_buffer.clear();
    m_read = 0;
    m_scanned = 0;
    m_partial = SmtpReply();
    m_partialBytes = 0;
    m_error.clear();
}

SmtpCapabilities parseEhloReply(const SmtpReply& reply)
{
    SmtpCapabilities result;
    // The first line is the server's greeting name, not a keyword.
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        // An empty line still splits into one empty word, so constFirst() has something to return.
        const QStringList words = reply.lines.at(i).simplified().toUpper().split(QLatin1Char(' '));
        QString keyword = words.constFirst();
        QStringList params = words.mid(1);
        // Old servers announce "AUTH=LOGIN PLAIN".
        if (keyword.startsWith(QStringLiteral("AUTH="))) {
            // "AUTH=LOGIN PLAIN" becomes the keyword AUTH with LOGIN and PLAIN; a bare "AUTH="
            // gives an empty mechanism, skipped below.
            params.prepend(keyword.mid(5));
            keyword = QStringLiteral("AUTH");
        }
        if (keyword.isEmpty())
            continue;
        result.keywords << keyword;
        if (keyword == QStringLiteral("AUTH")) {
            for (const QString& m : std::as_const(params)) {
                if (!m.isEmpty() && !result.authMechanisms.contains(m))
                    result.authMechanisms << m;
            }
        }
    }
    return result;
}
