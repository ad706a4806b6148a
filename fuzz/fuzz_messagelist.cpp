// The message grid filled from "/messages" list answers, marked from the forward log and sorted.
//
// Input: byte 0 picks the sort column and direction; the rest is the list answer.

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "browser/MessageGridModel.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The one message the forward log knows as forwarded successfully (its result in another case).
const QString ForwardedId = QStringLiteral("6F1C2B1E-FWD");

QString rowKey(const MessageGridModel& grid, int row)
{
    QStringList cells;
    for (int col = 0; col < MessageGridModel::ColumnCount; ++col)
        cells << grid.cell(row, col);
    return cells.join(QChar(0x1f));
}

QMultiHash<QString, int> rowSet(const MessageGridModel& grid)
{
    QMultiHash<QString, int> rows;
    for (int row = 0; row < grid.rowCount(); ++row)
        rows.insert(rowKey(grid, row), 0);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    fuzz::openThrowawayStore();
    f1->FDConnection1.exec(QStringLiteral("INSERT INTO forward_log (log_dt, msg_id, from_e, to_e, send_res) "
                                          "VALUES ('2024-07-01 12:00:00', :id, 'a@b.pl', 'c@d.pl', 'OK')"),
                           {{QStringLiteral(":id"), ForwardedId}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    JsonValue answer;
    if (!parseJson(fuzz::bytes(data + 1, size - 1), answer))
        return 0;

    MessageGridModel grid;
    grid.fillmaingrid(answer, 0);

    const bool listed = answer.is_object() && answer.contains("messages") && answer["messages"].is_array();
    FUZZ_CHECK(grid.rowCount() == (listed ? int(answer["messages"].size()) : 0));
    static const QRegularExpression date(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    static const QRegularExpression dateTime(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    for (int row = 0; row < grid.rowCount(); ++row) {
        const JsonValue& message = answer["messages"][size_t(row)];
        FUZZ_CHECK(grid.cell(row, MessageGridModel::ColMailbox) == mboxes.at(0).name);
        FUZZ_CHECK(grid.mailboxIndex(row) == 0);
        FUZZ_CHECK(!grid.ticked(row));
        // The id is the message's own or blank, never another row's.
        QString id;
        if (message.is_object() && message.contains("messageMetadata"))
            id = jsonStringOr(message["messageMetadata"], "messageId");
        FUZZ_CHECK(grid.messageId(row) == id);
        // Forwarded means this exact id has a successful log row.
        FUZZ_CHECK(grid.cell(row, MessageGridModel::ColForwarded) ==
                   (id == ForwardedId ? QLatin1String("1") : QLatin1String("0")));
        const QString arrival = grid.cell(row, MessageGridModel::ColArrival);
        FUZZ_CHECK_DETAIL(arrival.isEmpty() || date.match(arrival).hasMatch(), arrival);
        const QString delivery = grid.cell(row, MessageGridModel::ColDelivery);
        FUZZ_CHECK_DETAIL(delivery.isEmpty() || dateTime.match(delivery).hasMatch(), delivery);
        const QString opened = grid.cell(row, MessageGridModel::ColOpened);
        FUZZ_CHECK(opened.isEmpty() || opened == QLatin1String("0") || opened == QLatin1String("1"));
    }

    // Sorting moves whole rows: the same rows come out.
    const QMultiHash<QString, int> before = rowSet(grid);
    const int col = data[0] % MessageGridModel::ColumnCount;
    grid.sortgrid(col, data[0] & 0x80);
    FUZZ_CHECK(rowSet(grid) == before);
    FUZZ_CHECK(grid.sortColumn() == col);
    return 0;
}
