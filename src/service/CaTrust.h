#pragma once

#include <QByteArray>
#include <QString>

// The roots a peer is verified against: the system's plus an optional extra CA file (a local
// sandbox's). Rebuilt when the file's name, size or time changes; empty without an extra file
// (libcurl then uses the system's bundle itself).
class CaTrust
{
public:
    // Raises AppError ("REST request failed: cannot read the CA file …") when the extra file
    // cannot be read.
    const QByteArray& pem(const QString& extraCaFile);

private:
    QString m_key;
    QByteArray m_trust;
};
