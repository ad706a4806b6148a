/*
 * Cleans and checks text for file names, mail headers and URLs, makes random letters and deletes
 * folder trees. Most of the text routines build on trimControl. The address checks are layered:
 * the list check splits at commas and hands each piece to the single check, which first takes the
 * address out of its angle brackets.
 */
#include "store/Routines.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <chrono>

QString trimControl(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    // A text of nothing but such characters moves begin up to end; the second loop then does not
    // run and the result is empty.
    while (begin < end && s.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 32)
        --end;
    return s.mid(begin, end - begin);
}

// For example "a+b/cQ==" becomes "a-b_cQ".
QString base64url(const QString& s)
{
    QString r = s;
    r.remove(QStringLiteral("\r\n"));
    r.replace(QLatin1Char('+'), QLatin1Char('-'));
    r.replace(QLatin1Char('/'), QLatin1Char('_'));
    r.remove(QLatin1Char('='));
    return trimControl(r);
}

QString cutToUtf8Bytes(const QString& name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    // Whole code points only, so a surrogate pair or a Polish letter is never split.
    const auto cut = [](const QString& text, int budget) {
        QString out;
        int used = 0;
        for (qsizetype i = 0; i < text.size();) {
            // A high surrogate is taken together with the unit after it, so both halves are kept
            // or dropped as one.
            const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString cp = text.mid(i, len);
            used += int(cp.toUtf8().size());
            if (used > budget)
                break;
            out += cp;
            i += len;
        }
        return out;
    };
    // The extension is what makes the file open with the right program: keep it whole when
    // it takes at most a quarter of the room.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place, as in ".profile", starts a name and not an extension.
    if (dot > 0) {
        const QString extension = name.mid(dot);
        const int extensionBytes = int(extension.toUtf8().size());
        // With maxBytes 255 an extension may take up to 63 bytes, dot included; for ".pdf" the
        // stem then gets 251.
        if (extensionBytes <= maxBytes / 4)
            return cut(name.left(dot), maxBytes - extensionBytes) + extension;
    }
    return cut(name, maxBytes);
}

QString safefilename(const QString& s, QChar c)
{
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    QString r = trimControl(s);
    for (QChar& ch : r) {
        if (ch.unicode() < 32 || forbidden.contains(ch))
            ch = c;
    }
    // With "_" as c, "a..b" becomes "a__b". Three dots become "__." here and lose the last dot in
    // the loop below.
    r.replace(QStringLiteral(".."), QString(2, c));
    while (r.endsWith(QLatin1Char('.')))
        r.chop(1);
    r = cutToUtf8Bytes(r, 255);
    // Reached for instance when the text held only blanks or a single dot; the clock's
    // milliseconds make up a name such as "file_123456".
    if (r.isEmpty()) {
        const auto uptime = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        r = QStringLiteral("file") + c + QString::number(uptime.count());
    }
    return r;
}

QString randomletters(int n)
{
    QString r;
    r.reserve(n);
    // bounded(26) yields 0 to 25, so the letters run from a to z.
    for (int i = 0; i < n; ++i)
        r += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return r;
}

void deletedir(const QString& path)
{
    const QFileInfo root(path);
    // Tested before isDir(), which follows a link and would report its target's kind.
    if (root.isSymLink()) {
        // Never descend through a link: remove the link itself.
        QFile::remove(path);
        return;
    }
    if (!root.isDir())
        return;
    QDir dir(path);
    // Hidden and system entries are listed too, because rmdir below removes only an empty folder.
    // Without NoDotAndDotDot the recursion would climb into the parent folder.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            deletedir(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    QDir().rmdir(path);
}

// Quotes and backslashes are among the characters removed, so the quotes added here cannot be
// closed early by the name itself. "Biuro, Warszawa" becomes Biuro Warszawa without quotes, while
// a name with "&" or a Polish letter is put in quotes.
QString contactname(const QString& s)
{
    static const QString removed = QStringLiteral("()<>[]{}.,;:\\\"@");
    QString r = trimControl(s);
    r.erase(std::remove_if(r.begin(), r.end(), [](QChar ch) { return removed.contains(ch); }), r.end());
    static const QRegularExpression special(QStringLiteral("[^\\w\\-' ]"));
    if (special.match(r).hasMatch())
        return QLatin1Char('"') + r + QLatin1Char('"');
    return r;
}

QString extractemail(const QString& s)
{
    static const QRegularExpression bracketed(QStringLiteral("<\\s*([^<>]+)\\s*>"));
    const QRegularExpressionMatch m = bracketed.match(s);
    if (m.hasMatch())
        return m.captured(1);
    return trimControl(s);
}

bool isvalidemail(const QString& s)
{
    // \z, not $: "$" also matches before a final line break, and an address ending in one
    // would carry it into the SMTP envelope's commands.
    static const QRegularExpression address(QStringLiteral("^[\\w.-]+@[\\w.-]+\\.\\w{2,}\\z"));
    return address.match(extractemail(s)).hasMatch();
}

bool isvalidemaillist(const QString& s)
{
    if (s.isEmpty())
        return true;
    // Empty pieces are kept, so a trailing or doubled comma makes the list invalid.
    const QStringList pieces = s.split(QLatin1Char(','));
    for (const QString& piece : pieces) {
        if (!isvalidemail(trimControl(piece)))
            return false;
    }
    return true;
}
