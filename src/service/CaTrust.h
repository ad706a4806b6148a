#pragma once

#include <QElapsedTimer>
#include <QString>

typedef struct x509_store_st X509_STORE;

// The roots a peer is verified against: the system's bundle plus an optional extra CA file (a
// local sandbox's), read once into one certificate store that every TLS connection shares, so a
// new connection costs its handshake and not a parse of some hundred certificates. Rebuilt when
// the extra file's name, size or time changes.
class CaTrust
{
public:
    CaTrust() = default;
    ~CaTrust();
    CaTrust(const CaTrust&) = delete;
    CaTrust& operator=(const CaTrust&) = delete;

    // The store; a connection that keeps it takes its own reference (X509_STORE_up_ref). Null
    // where the system has no bundle file and no extra file is set: libcurl then finds the roots
    // itself. Raises AppError ("REST request failed: cannot read the CA file …") when the extra
    // file cannot be read.
    X509_STORE* store(const QString& extraCaFile);
    // Milliseconds since the store was last replaced by another (the extra file changed); -1
    // when it never was. Connections made before then were verified against other roots.
    qint64 msecsSinceReplaced() const { return m_replaced.isValid() ? m_replaced.elapsed() : -1; }

private:
    QString m_key;
    X509_STORE* m_store = nullptr;
    QElapsedTimer m_replaced;
};
