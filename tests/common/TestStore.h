#pragma once

#include "store/Config.h"

#include <QByteArray>
#include <QList>
#include <QString>

// SHA-256 of a file's bytes; empty when the file cannot be read. For "this file was not
// touched" checks.
QByteArray fileHash(const QString& path);

// The mailboxes as the configuration database holds them, read without disturbing the
// in-memory list.
QList<TSkrzynka> storedMailboxes();
