#pragma once

#include <QString>

// Small stateless routines shared by several windows. Trimming here always means removing
// leading and trailing characters with codes up to 32; \w in the patterns is ASCII only.

QString trimControl(const QString& s);

// Standard Base64 to unpadded base64url.
QString base64url(const QString& s);
// A text usable as a file name on every platform we run on.
QString safefilename(const QString& s, QChar c);
// The name cut to at most maxBytes bytes of UTF-8 on a code-point boundary, keeping a short
// extension (file systems count a name's length in bytes).
QString cutToUtf8Bytes(const QString& name, int maxBytes);
// n letters a-z from the general-purpose generator.
QString randomletters(int n);
// Deletes a folder with everything in it. Links are removed, never followed.
void deletedir(const QString& path);
// A display name usable in an address header.
QString contactname(const QString& s);
QString extractemail(const QString& s);
bool isvalidemail(const QString& s);
// Comma-separated addresses; the empty text is valid.
bool isvalidemaillist(const QString& s);
