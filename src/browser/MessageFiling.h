#pragma once

#include "browser/Attachments.h"

#include <QString>
#include <QStringList>

#include <functional>

// Filing a received message in the user's own folders: its attachments all at once, the
// service's ZIP archive of the message and of its technical evidences. Everything here is for
// received messages only; the commands refuse the others before any request.

enum class MessageArchive
{
    Message,   // the message's whole content (message-archive-file)
    Evidences, // its technical evidences (technical-evidences-file)
};

// The resource of an archive under the mailbox's address: "/messages/<id>/message-archive-file"
// or "/evidences/<id>/technical-evidences-file", the id percent-encoded.
QString archiveResource(MessageArchive kind, const QString& messageid);

// The file name proposed for an archive: "<date> <sender> - <subject>.zip", the evidences'
// with " - dowody doręczenia" before ".zip"; cleaned as attachment names are (localFileName),
// blank parts left out.
QString archiveFileName(MessageArchive kind, const QString& date, const QString& sender, const QString& subject);

// name with " (n)" before its extension: "umowa.pdf", 2 gives "umowa (2).pdf"; the stem is cut
// so that the whole stays within 255 bytes of UTF-8.
QString numberedFileName(const QString& name, int n);

// Where each attachment of a save-all goes in folder: its cleaned name (localFileName); a
// name already taken, by a file in the folder or by an earlier attachment of the same batch,
// gets the first free " (n)" from 2 on. With replaceExisting a file already in the folder is
// no obstacle (it is to be replaced), but two attachments of one batch never share a path.
QStringList saveAllTargets(const QList<TMsgFileList>& files, const QString& folder, bool replaceExisting);

// Whether any attachment's cleaned name is already taken by a file in folder: the user is then
// asked whether to replace.
bool saveAllClashes(const QList<TMsgFileList>& files, const QString& folder);
