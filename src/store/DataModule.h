#pragma once

#include "store/Dialogs.h"
#include "store/SqlCipherDatabase.h"

#include <memory>

// The data module: the one long-lived connection to the main database and the one shared
// query object through which the windows run their SQL.
class Tf1
{
public:
    Tf1() = default;

    SqlCipherDatabase FDConnection1;
    SqlQuery FDQuery1{FDConnection1};

    // Opens the main database (creating it when missing) and brings its schema up to date.
    void connectmaindb();
    // Closes the main connection (the shared query's statement first).
    void close();

    // Deletes cached messages stored more than 90 days before the given moment, counted
    // like the cache's own dt_epoch (local wall-clock seconds taken as if they were UTC).
    void purgeMessageCache(qint64 nowLocalEpoch);

    int MojDBox(const QString& Msg, const QString& Capt, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                TMsgDlgBtn DefaultButton) const
    {
        return ::MojDBox(Msg, Capt, DlgType, Buttons, DefaultButton);
    }
};

// Opens both files as a start does: initconfig, the data module and connectmaindb. Where the
// engine says the key does not fit or a file is damaged, the reset is offered once and the
// opening repeated after a "Tak"; every other failure (a locked credential store, a busy or
// unwritable file) is raised unchanged, with nothing deleted.
void openstore();

// The local wall-clock time in seconds since 1970 as if it were UTC: the reckoning of the
// message cache's dt_epoch.
qint64 localWallClockEpoch();

// The instance, created at start-up and kept until the program ends.
extern std::unique_ptr<Tf1> f1;

// The main database's first schema, in creation order.
QStringList mainSchemaStatements();
// The steps from one schema version to the next; step i (from 0) makes version i + 1.
QList<QStringList> mainSchemaUpgrades();
// The version connectmaindb leaves a file at (PRAGMA user_version).
int mainSchemaVersion();
