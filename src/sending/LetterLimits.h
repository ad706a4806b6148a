#pragma once

#include <QString>
#include <QStringList>

struct Letter;

// What a letter may hold. The service's contract fixes only the text's length; the rest are
// the limits of the service's own web form, which the service is known to apply.
namespace LetterLimits {
constexpr int MaxSubject = 255;
constexpr int MaxText = 5000;
constexpr int MaxRecipients = 15;
constexpr int MaxFiles = 100;
constexpr qint64 MaxFileSize = 524288000; // per file and per letter (500 MiB)
constexpr int MaxFileName = 128;
// Letters whose files together stay within this size go in one call with the files inline;
// larger ones go through a draft and the service's upload, one file at a time. The decimal
// reading of "15 MB", the smaller of the two the service may mean.
constexpr qint64 InlineLimit = 15000000;
} // namespace LetterLimits

// Every reason the letter cannot be sent, in Polish, each naming the limit; empty when it can.
// Files are looked at on disk (present, readable, their sizes).
QStringList letterProblems(const Letter& letter);

// The name a file is sent under: its own name with blanks and the characters the service's
// form refuses replaced by "_", cut to MaxFileName characters keeping the extension.
QString sentFileName(const QString& path);
