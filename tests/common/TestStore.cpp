/*
 * Reads back what is on disk, for tests that compare it with an earlier state.
 */
#include "TestStore.h"

#include <QCryptographicHash>
#include <QFile>

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QList<TSkrzynka> storedMailboxes()
{
    // loadconfig() overwrites the global list, so it is kept here and restored below.
    const QList<TSkrzynka> inMemory = mboxes;
    loadconfig();
    QList<TSkrzynka> stored = mboxes;
    mboxes = inMemory;
    return stored;
}
