#pragma once

#include <QString>
#include <QStringList>

// The lines of a memo's text: split at CR LF, CR or LF; a line break at the very end
// starts no further line, so the empty text has no lines at all.
QStringList memoLines(const QString& text);

// Writes the request for the portal: every line followed by CR LF (the empty text gives an
// empty file). Raises AppError when the file cannot be written.
void saveCsrFile(const QString& fileName, const QString& csrText);
