#pragma once

#include <QList>
#include <QStringList>

// The order of the message grid's rows when sorted by one column, as indexes into the
// column's cells. Two cells compare as numbers when both read as decimal numbers (or both as
// currency amounts), as date-times when both read as date-times (ISO or the user's short
// format), and otherwise as text without regard to letter case in the user's collation.
// Ascending puts the blank cells last, in their order; descending is the ascending order
// reversed, blanks first. Rows with equal keys keep their order ascending.
QList<int> gridSortOrder(const QStringList& cells, bool ascend);
