#pragma once

#include "browser/QuickFilter.h"
#include "service/JsonLookup.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>

// The message grid sg1: one row per message of the folder on display, in 16 columns whose
// numbers the rest of the program addresses them by, and the deemed delivery after them. Columns that only carry data
// are hidden by the view. An empty list has no rows.
//
// Roles: Qt::DisplayRole the cell text; Qt::CheckStateRole the tick (column 2, and the tick-all
// state in its header); BrowserRoles::BoldRole for messages not opened; ImageIndexRole the
// status picture of column 0 (14 not opened, 15 opened, 16 opened and forwarded);
// MailboxIndexRole; AlertRole on a deemed delivery DeemedDelivery::UrgentDays or fewer days
// away.
//
// The quick filter narrows the rows to those whose sender, subject or dates match it. Rows it
// hides keep their cells and ticks and come back when it lets them; every row number here
// (rowCount, cell, ticks, sorting) counts only the rows shown, so whatever acts on the grid's
// rows never touches a hidden one.
class MessageGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column : int
    {
        ColForwarded = 0, // "1" forwarded successfully, "0" not; drawn as the status picture
        ColId = 1,        // hidden, unused
        ColTick = 2,      // drawn as the tick box of ColTicked
        ColMailbox = 3,   // "Skrzynka": the mailbox's name
        ColSpace = 4,     // hidden, unused
        ColSender = 5,    // "Nadawca"
        ColSubject = 6,   // "Temat"
        ColArrival = 7,   // "Data wpływu", yyyy-mm-dd
        ColDelivery = 8,  // "Data doręczenia", yyyy-mm-dd hh:nn:ss; blank until delivered
        ColOpened = 9,    // "1" opened, "0" not, blank when the service did not say
        ColMessageId = 10,
        ColFromAddress = 11,  // the sender's e-Delivery address
        ColToAddress = 12,    // hidden, unused
        ColMailboxIndex = 13, // the mailbox's identity (TSkrzynka::uid); its position is looked up when used
        ColTicked = 14,       // "1" ticked, "0" not
        ColDaysLeft = 15,     // the service's daysToReceive as text
        ColDeemed = 16,       // "Termin doręczenia": DeemedDelivery::text() of a pending notice
        ColumnCount = 17
    };

    explicit MessageGridModel(QObject* parent = nullptr);

    // The clock "today" is read from for the deemed deliveries (Unix seconds, UTC); the
    // system's by default.
    void setClock(std::function<qint64()> nowUtc) { m_nowUtc = std::move(nowUtc); }

    static QString headerCaption(int col);

    // Shows only the rows matching the typed text (see QuickFilter); an empty text shows all.
    // The tick-all state is cleared, every row keeps its own tick. The filter stays for the
    // folders filled after it.
    void setFilter(const QString& typed);
    QString filter() const { return m_filter.typed(); }
    // The messages loaded, hidden ones included.
    int loadedCount() const { return int(m_rows.size()); }

    // Empties the grid: no rows, no tick-all, no sort arrow.
    void cleanmaingrid();
    // Appends the messages of a list answer ({"messages": [...]}) of mailbox mbox_idx in one
    // reset, each member read in its own guard so that a missing or mistyped one leaves only
    // its own cell blank; then marks the forwarded ones and clears every tick.
    void fillmaingrid(const JsonValue& jv_msgs, int mbox_idx);
    // Recomputes column 0 from the forward log (the main database must be open).
    void sgtotmpdb();
    // Sorts the rows by a column; every column moves with its row. The deemed deliveries sort
    // by their dates. The header of col gets
    // " ▲" or " ▼".
    void sortgrid(int col, bool ascend);

    QString cell(int row, int col) const;
    bool hasMessage(int row) const; // a row that holds a message: its mailbox is named
    bool opened(int row) const { return cell(row, ColOpened) == QLatin1String("1"); }
    bool delivered(int row) const { return !cell(row, ColDelivery).trimmed().isEmpty(); }
    QString messageId(int row) const { return cell(row, ColMessageId); }
    // The row's mailbox's position in mboxes now; -1 when the row names none or the mailbox is
    // gone.
    int mailboxIndex(int row) const;
    // The row's status picture in words: "nieodebrana", "odebrana", "odebrana, przekazana na
    // e-mail"; empty when the service did not say.
    QString statusWords(int row) const;
    QString mailboxUid(int row) const { return cell(row, ColMailboxIndex); }
    bool ticked(int row) const { return cell(row, ColTicked) == QLatin1String("1"); }
    bool tickAll() const { return m_tickAll; }
    // The first row holding the message, or -1.
    int rowOfMessage(const QString& messageId) const;
    int sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }

    // The message of the row was received: it is opened from now on.
    void setOpened(int row);
    // Ticks or unticks one row; the tick-all state is cleared.
    void setTicked(int row, bool ticked);
    // The header's tick box: ticks every message row shown, or unticks them when it was ticked.
    void toggleTickAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    using Row = std::array<QString, ColumnCount>;
    // Rows read from the messages of list answers, ready to be shown: readRows reads nothing but
    // its arguments and may run on a worker thread; fillPrepared puts the rows in.
    struct PreparedRows
    {
        QList<Row> rows;
        QList<QString> folded;
        void append(PreparedRows&& more)
        {
            rows.append(std::move(more.rows));
            folded.append(std::move(more.folded));
        }
    };
    // messages: an answer's "messages" array; the rows are of the mailbox with this name and uid.
    static PreparedRows readRows(const JsonValue& messages, const QString& mailboxName, const QString& mailboxUid,
                                 qint64 nowUtc);
    // fillmaingrid for rows read already.
    void fillPrepared(PreparedRows prepared);
    // Now as the grid's clock tells it (UTC seconds).
    qint64 nowUtc() const { return m_nowUtc(); }

private:
    static Row readMessage(const JsonValue& message, const QString& mailboxName, const QString& mailboxUid,
                           qint64 nowUtc);
    void emitRowChanged(int row);
    static QString foldedTexts(const Row& row);
    // Row of m_rows of a shown row.
    int stored(int row) const { return m_shown.at(row); }
    bool isShown(int row) const { return row >= 0 && row < m_shown.size(); }
    void showMatching();

    std::function<qint64()> m_nowUtc;
    QList<Row> m_rows;       // every message loaded, in the order of the last sort
    QList<QString> m_folded; // foldedTexts() of each of m_rows
    QList<int> m_shown;      // the rows of m_rows the filter lets through, in their order
    QuickFilter m_filter;
    bool m_tickAll = false;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};
