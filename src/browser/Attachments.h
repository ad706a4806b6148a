#pragma once

#include "service/JsonLookup.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One attachment of the message on display, as the service announces it.
struct TMsgFileList
{
    QString attachmentId;
    qint32 mbox_idx = 0;
    QString messageid;
    QString filename; // as the sender named it: never a path to write to (see localFileName)
    QString contentType;
    qint64 size = 0;      // bytes, as announced
    QString tmpdirectory; // left to the callers that download into folders of their own

    bool operator==(const TMsgFileList&) const = default;
};

// The entries of a message's "attachments" array, each member read in its own guard so that
// a missing or mistyped one leaves only its own field empty (or 0). Anything but an array
// gives no entries.
QList<TMsgFileList> readAttachments(const JsonValue& ja_att, int mbox_idx, const QString& messageid);

// Whether opening a file of this name through the desktop could run code: its extension (from
// the last dot after the last path or drive delimiter), in lower case, is one of
// dangerousExtensions(). Such files are only ever saved, never opened.
bool isdanger(const QString& FileName);
// The dangerous extensions with their dots: the Windows ones (which Wine runs here too) and
// the ones a Linux desktop runs or installs on opening.
const QStringList& dangerousExtensions();

// Whether a written file is a program, a script or a launcher by its content, whatever its
// name says. Such files, too, are only ever saved.
bool isProgramContent(const QString& path);

// A display name of at most MaxLength characters (code points): a longer one is cut to
// MaxLength - 3 characters followed by "...".
QString ShortenFileName(const QString& FileName, int MaxLength);

// The content of an attachment download answer: member "file" of member "file", standard
// Base64 that may be wrapped in lines. No bytes for any other answer, a missing member, or a
// text that is not Base64.
QByteArray attachmentContent(const JsonValue& answer);

// The name an attachment is written under: the sender's name cleaned of path parts, "..",
// control characters and characters file systems refuse, cut to 255 bytes, never empty.
QString localFileName(const QString& filename);
// localFileName inside folder. Raises AppError should the result lie anywhere else.
QString localFilePath(const QString& folder, const QString& filename);

// The folder attachments are written to for opening and dragging: per user, readable by its
// owner only (0700), in the user's cache rather than a shared temporary folder where other
// local users could read a firm's official mail. Created on first use; raises AppError when
// it cannot be made private (it exists as a link, or belongs to someone else).
QString privateTempFolder();
