#pragma once

#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"

#include <QTemporaryDir>

namespace fuzz {

// A main database in a throw-away folder, opened the way the program opens it but with a key
// of our own (no credential store), and two configured mailboxes. The service hosts point at
// a closed local port: a target that reached the network by mistake fails at once instead of
// contacting anybody.
inline void openThrowawayStore()
{
    static QTemporaryDir folder;
    settings().uaapiHost = QStringLiteral("127.0.0.1:9");
    settings().idpHost = QStringLiteral("127.0.0.1:9");
    settings().timeHost.clear();
    dbpath = folder.filePath(QStringLiteral("skrytex.db"));
    dbkey = randomhex(32);
    f1 = std::make_unique<Tf1>();
    f1->connectmaindb();
    // Durability is not what these runs look at; speed is.
    f1->FDConnection1.execScript(QStringLiteral("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF;"));

    TSkrzynka first;
    first.name = QStringLiteral("Kancelaria");
    first.address = QStringLiteral("AE:PL-51234-98765-KANCL-31");
    first.keyprv = QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----");
    TSkrzynka second = first;
    second.name = QStringLiteral("Gmina");
    second.address = QStringLiteral("AE:PL-20481-33017-GMINA-16");
    mboxes = {first, second};
}

} // namespace fuzz
