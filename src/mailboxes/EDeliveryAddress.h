#pragma once

#include <QString>

// Checks an e-Delivery address "AE:PL-ddddd-ddddd-LLLLL-dd": the form, and the last two
// digits against the check value of the groups before them. Leading and trailing blanks
// are ignored.
bool veraddr(const QString& FullAddress);
