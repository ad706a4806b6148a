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

    // Opens the main database (creating it when missing) and creates its tables.
    void connectmaindb();

    // Deletes cached messages stored more than 90 days before the given moment, counted
    // like the cache's own dt_epoch (local wall-clock seconds taken as if they were UTC).
    void purgeMessageCache(qint64 nowLocalEpoch);

    int MojDBox(const QString& Msg, const QString& Capt, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                TMsgDlgBtn DefaultButton) const
    {
        return ::MojDBox(Msg, Capt, DlgType, Buttons, DefaultButton);
    }
};

// The local wall-clock time in seconds since 1970 as if it were UTC: the reckoning of the
// message cache's dt_epoch.
qint64 localWallClockEpoch();

// The instance, created at start-up and kept until the program ends.
extern std::unique_ptr<Tf1> f1;

// Opens a short-lived connection to the configuration database with the current password.
void openConfigDatabase(SqlCipherDatabase& db);

// The main database's schema, in creation order.
QStringList mainSchemaStatements();
