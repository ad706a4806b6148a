/*
 * Splits a memo's text into lines and writes them to a file with uniform line ends.
 */
#include "mailboxes/CsrFile.h"

#include "store/AppError.h"

#include <QRegularExpression>
#include <QSaveFile>

QStringList memoLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    // CR LF comes first, or it would count as two breaks.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // Drops one line only: "a\n\n" gives "a" and an empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void saveCsrFile(const QString& fileName, const QString& csrText)
{
    QByteArray content;
    for (const QString& line : memoLines(csrText))
        content += line.toUtf8() + "\r\n";

    // Writes to a temporary file until commit(), so a failure leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw AppError(QStringLiteral("Nie można zapisać pliku \"%1\". %2").arg(fileName, file.errorString()));
}
