/*
 * Turns message JSON into rows of strings and serves them, filtered and sorted, to a Qt table
 * view. readRows builds the rows together with their folded search texts, fillPrepared appends
 * both and marks forwarded messages, and showMatching lists in m_shown the stored rows that pass
 * the filter. m_rows and m_folded run in parallel, so whatever reorders or edits one must do the
 * same to the other. Row numbers from the view are positions in m_shown and go through stored()
 * before they reach m_rows.
 */
#include "browser/MessageGridModel.h"

#include "browser/BrowserRoles.h"
#include "browser/DeemedDelivery.h"
#include "browser/FolderTree.h"
#include "browser/GridSort.h"
#include "browser/MessageFields.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/ForwardLog.h"

#include <QDateTime>

#include <functional>

namespace {

const QString SortUp = QStringLiteral(" ▲");
const QString SortDown = QStringLiteral(" ▼");

// One member read in its own guard: a member that is missing, has another type or does not
// convert leaves its cell as it was.
void guarded(QString& cell, const std::function<QString()>& read)
{
    try {
        // The cell is assigned after read has returned, so a throw leaves the old text; exceptions
        // other than AppError pass through.
        cell = read();
    } catch (const AppError&) {
    }
}

QString textOf(const JsonValue& value)
{
    if (value.is_string())
        return jsonAsString(value);
    // A number is taken as JSON writes it, so 5 and "5" both end up as the text "5".
    if (value.is_number())
        return QString::fromStdString(value.dump());
    return jsonAsString(value); // raises the reader's conversion error
}

const JsonValue& path(const JsonValue& message, std::initializer_list<const char*> objects)
{
    // The result refers into message rather than to a copy, so it is usable only as long as
    // message lives.
    const JsonValue* at = &message;
    for (const char* name : objects)
        at = &jsonObject(*at, name);
    return *at;
}

} // namespace

MessageGridModel::MessageGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_nowUtc([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QString MessageGridModel::headerCaption(int col)
{
    switch (col) {
    case ColId:
        return QStringLiteral("id");
    case ColMailbox:
        return QStringLiteral("Skrzynka");
    case ColSpace:
        return QStringLiteral(" ");
    case ColSender:
        return QStringLiteral("Nadawca");
    case ColSubject:
        return QStringLiteral("Temat");
    case ColArrival:
        return QStringLiteral("Data wpływu");
    case ColDelivery:
        return QStringLiteral("Data doręczenia");
    case ColOpened:
        return QStringLiteral("opened");
    case ColMessageId:
        return QStringLiteral("messageid");
    case ColFromAddress:
        return QStringLiteral("fromedaddress");
    case ColToAddress:
        return QStringLiteral("toedaddress");
    case ColMailboxIndex:
        return QStringLiteral("mboxidx");
    case ColDaysLeft:
        return QStringLiteral("daysleft");
    case ColDeemed:
        return QStringLiteral("Termin doręczenia");
    // ColForwarded, ColTick and ColTicked end up here and have no caption.
    default:
        return QString();
    }
}

// The five texts the quick filter searches, folded once per row rather than on each keystroke. Any
// change to one of these cells has to renew the row's entry in m_folded, as setOpened does.
QString MessageGridModel::foldedTexts(const Row& row)
{
    const QChar gap(QLatin1Char('\n')); // no typed word holds one, so none matches across texts
    return foldForFilter(row[ColSender] + gap + row[ColSubject] + gap + row[ColArrival] + gap + row[ColDelivery] + gap +
                         row[ColDeemed]);
}

void MessageGridModel::showMatching()
{
    // Emits nothing itself: callers run it inside a model reset or a layout change, since it can
    // alter both the number of rows and their order.
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_filter.isEmpty() || m_filter.matches(m_folded.at(i)))
            m_shown.append(i);
    }
}

void MessageGridModel::setFilter(const QString& typed)
{
    beginResetModel();
    m_filter = QuickFilter(typed);
    showMatching();
    // Other rows may come into view now, and a header still ticked would claim them as ticked too.
    m_tickAll = false;
    endResetModel();
    Q_EMIT headerDataChanged(Qt::Horizontal, ColTick, ColTick);
}

void MessageGridModel::cleanmaingrid()
{
    beginResetModel();
    m_rows.clear();
    m_folded.clear();
    m_shown.clear();
    m_tickAll = false;
    // The filter is not reset, so rows filled in later are narrowed by it at once.
    m_sortColumn = -1;
    endResetModel();
}

// Fills one row; columns not set here stay empty, among them ColForwarded, which sgtotmpdb fills
// in later.
MessageGridModel::Row MessageGridModel::readMessage(const JsonValue& message, const QString& mailboxName,
                                                    const QString& mailboxUid, qint64 nowUtc)
{
    Row row;
    row[ColMailbox] = mailboxName;
    row[ColMailboxIndex] = mailboxUid;
    row[ColTicked] = QStringLiteral("0");
    row[ColSender] = sendertext(message);
    guarded(row[ColSubject], [&] { return jsonString(path(message, {"messageMetadata"}), "subject"); });
    guarded(row[ColArrival], [&] { return warsawDate(jsonString(path(message, {"messageMetadata"}), "timestamp")); });
    guarded(row[ColDelivery],
            [&] { return warsawDateTime(jsonString(path(message, {"messageMetadata"}), "receiptDate")); });
    // A missing flag leaves the cell blank, which data() and statusWords() tell apart from "0".
    guarded(row[ColOpened], [&] {
        return jsonBool(path(message, {"messageControlData"}), "opened") ? QStringLiteral("1") : QStringLiteral("0");
    });
    guarded(row[ColMessageId], [&] { return jsonString(path(message, {"messageMetadata"}), "messageId"); });
    guarded(row[ColFromAddress], [&] {
        return jsonString(path(message, {"messageMetadata", "from"}), "eDeliveryAddress");
    });
    guarded(row[ColDaysLeft], [&] {
        const JsonValue& control = path(message, {"messageControlData"});
        // control is const, and operator[] on a const JSON object requires the key to exist, so
        // its presence is checked first.
        if (!jsonHas(control, "daysToReceive"))
            throw JsonError(QStringLiteral("Value 'daysToReceive' not found"));
        return textOf(control["daysToReceive"]);
    });
    // This has to follow the reads above, as it works on their cells. A blank ColOpened counts as
    // not opened, so such a message is pending while it has no delivery date.
    const bool pending = row[ColOpened] != QLatin1String("1") && row[ColDelivery].trimmed().isEmpty();
    row[ColDeemed] = deemedDeliveryOf(row[ColDaysLeft], pending, nowUtc).text();
    return row;
}

void MessageGridModel::fillmaingrid(const JsonValue& jv_msgs, int mbox_idx)
{
    const bool hasList = jv_msgs.is_object() && jv_msgs.contains("messages") && jv_msgs["messages"].is_array();
    PreparedRows prepared;
    // The mailbox index is checked only when there are messages to attribute; an answer without
    // any is accepted with whatever index it came with.
    if (hasList && !jv_msgs["messages"].empty()) {
        if (mbox_idx < 0 || mbox_idx >= mboxes.size())
            throw AppError(QStringLiteral("List index out of bounds (%1)").arg(mbox_idx));
        // The leading :: picks the free function that takes a mailbox position; the member of the
        // same name takes a grid row.
        prepared = readRows(jv_msgs["messages"], mboxes.at(mbox_idx).name, ::mailboxUid(mbox_idx), m_nowUtc());
    }
    fillPrepared(std::move(prepared));
}

MessageGridModel::PreparedRows MessageGridModel::readRows(const JsonValue& messages, const QString& mailboxName,
                                                          const QString& mailboxUid, qint64 nowUtc)
{
    // Each message adds one entry to both lists, which keeps them parallel. Name, uid and time
    // come in as arguments so that a worker need not touch mboxes or the model.
    PreparedRows prepared;
    if (!messages.is_array())
        return prepared;
    prepared.rows.reserve(qsizetype(messages.size()));
    prepared.folded.reserve(qsizetype(messages.size()));
    for (const JsonValue& message : messages) {
        prepared.rows.append(readMessage(message, mailboxName, mailboxUid, nowUtc));
        prepared.folded.append(foldedTexts(prepared.rows.constLast()));
    }
    return prepared;
}

void MessageGridModel::fillPrepared(PreparedRows prepared)
{
    const qsizetype before = m_rows.size();
    if (!prepared.rows.isEmpty()) {
        beginResetModel();
        m_rows.append(std::move(prepared.rows));
        m_folded.append(std::move(prepared.folded));
        showMatching();
        endResetModel();
    }
    // The forward log is consulted only if rows were added, so an empty fill works without an open
    // database.
    if (m_rows.size() > before)
        sgtotmpdb();
    // This runs over m_rows, not m_shown, so ticks on rows hidden by the filter are cleared as
    // well.
    for (Row& row : m_rows)
        row[ColTicked] = QStringLiteral("0");
    m_tickAll = false;
    // With no rows shown, the last row would be -1 and the indexes invalid.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, ColTick), index(rowCount() - 1, ColTicked));
    Q_EMIT headerDataChanged(Qt::Horizontal, ColTick, ColTick);
}

void MessageGridModel::sgtotmpdb()
{
    if (!f1)
        throw AppError(QStringLiteral("The main database is not open"));
    // All ids go into one lookup, hidden rows included, so a row is already marked when the filter
    // lets it back.
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const Row& row : std::as_const(m_rows))
        ids.append(row[ColMessageId]);
    const QSet<QString> forwarded = ForwardLog(*f1).forwardedAmong(ids);
    for (Row& row : m_rows)
        row[ColForwarded] = forwarded.contains(row[ColMessageId]) ? QStringLiteral("1") : QStringLiteral("0");
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, ColForwarded), index(rowCount() - 1, ColForwarded));
}

void MessageGridModel::sortgrid(int col, bool ascend)
{
    if (col < 0 || col >= ColumnCount)
        return;
    QStringList cells;
    cells.reserve(m_rows.size());
    // A deemed delivery's days left follow from its date, which reads as a date alone.
    const qsizetype keyLength = col == ColDeemed ? 10 : -1;
    // left(-1) returns the whole string, so the other columns sort by their full text.
    for (const Row& row : std::as_const(m_rows))
        cells.append(row[size_t(col)].left(keyLength));
    const QList<int> order = gridSortOrder(cells, ascend);

    // Views and selections note their persistent indexes on this signal, so it has to come before
    // any row moves.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<Row> sorted;
    QList<QString> sortedFolded;
    sorted.reserve(m_rows.size());
    sortedFolded.reserve(m_rows.size());
    // order maps a new place to the old row, newRowOf the other way round: order {2, 0, 1} gives
    // newRowOf {1, 2, 0}.
    QList<int> newRowOf(m_rows.size());
    for (int i = 0; i < order.size(); ++i) {
        sorted.append(std::move(m_rows[order.at(i)]));
        sortedFolded.append(std::move(m_folded[order.at(i)]));
        newRowOf[order.at(i)] = i;
    }
    m_rows = std::move(sorted);
    m_folded = std::move(sortedFolded);
    // Persistent indexes still count rows by the old m_shown, which showMatching is about to
    // overwrite.
    const QList<int> shownBefore = m_shown;
    showMatching();
    // The rows shown stay the same ones: a stored row's new place is its place among them.
    QList<int> shownAt(m_rows.size(), -1);
    for (int row = 0; row < m_shown.size(); ++row)
        shownAt[m_shown.at(row)] = row;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Each index goes from old shown row to old stored row, new stored row and new shown row. With
    // the order {2, 0, 1} and old stored rows 1 and 2 shown, shown row 0 is stored row 1, moves to
    // 2, and is now shown row 1.
    for (const QModelIndex& old : before)
        after.append(index(shownAt.at(newRowOf.at(shownBefore.at(old.row()))), old.column()));
    changePersistentIndexList(before, after);
    m_sortColumn = col;
    m_sortAscending = ascend;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The whole header is announced, as the arrow leaves one column and appears on another.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QString MessageGridModel::cell(int row, int col) const
{
    // Bad rows and columns read as empty text, so helpers built on this, such as hasMessage,
    // opened and ticked, answer false for them.
    if (!isShown(row) || col < 0 || col >= ColumnCount)
        return QString();
    return m_rows.at(stored(row))[size_t(col)];
}

bool MessageGridModel::hasMessage(int row) const
{
    return !cell(row, ColMailbox).isEmpty();
}

int MessageGridModel::mailboxIndex(int row) const
{
    return indexOfMailbox(cell(row, ColMailboxIndex));
}

int MessageGridModel::rowOfMessage(const QString& messageId) const
{
    // Only shown rows are searched: a message hidden by the filter gives -1 even though it is
    // loaded.
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_rows.at(stored(row))[ColMessageId] == messageId)
            return row;
    }
    return -1;
}

void MessageGridModel::emitRowChanged(int row)
{
    // The whole row is repainted because one cell affects others: ColOpened also decides the bold
    // text and the picture in ColForwarded.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void MessageGridModel::setOpened(int row)
{
    if (!isShown(row))
        return;
    Row& opened = m_rows[stored(row)];
    opened[ColOpened] = QStringLiteral("1");
    // An opened message is no longer pending, so its deadline goes, and the folded text is rebuilt
    // without it. m_shown is left alone: the row stays on show until the filter is next applied,
    // even if it matched by that date.
    opened[ColDeemed].clear();
    m_folded[stored(row)] = foldedTexts(opened);
    emitRowChanged(row);
}

void MessageGridModel::setTicked(int row, bool ticked)
{
    if (!isShown(row))
        return;
    m_rows[stored(row)][ColTicked] = ticked ? QStringLiteral("1") : QStringLiteral("0");
    emitRowChanged(row);
    // The header tick stands for all rows together, so setting a single row by hand ends it,
    // whichever way that row was set.
    if (m_tickAll) {
        m_tickAll = false;
        Q_EMIT headerDataChanged(Qt::Horizontal, ColTick, ColTick);
    }
}

void MessageGridModel::toggleTickAll()
{
    m_tickAll = !m_tickAll;
    for (int shown : std::as_const(m_shown)) {
        Row& row = m_rows[shown];
        // Unticking covers every shown row, whereas ticking skips rows without a mailbox uid.
        // Hidden rows keep their ticks both ways.
        if (!m_tickAll)
            row[ColTicked] = QStringLiteral("0");
        else if (!row[ColMailboxIndex].isEmpty())
            row[ColTicked] = QStringLiteral("1");
    }
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, ColTick), index(rowCount() - 1, ColTicked));
    Q_EMIT headerDataChanged(Qt::Horizontal, ColTick, ColTick);
}

int MessageGridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0; columnCount does the same.
    return parent.isValid() ? 0 : int(m_shown.size());
}

int MessageGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageGridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cell(row, col);
    case Qt::CheckStateRole:
        if (col == ColTick)
            return ticked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (col == ColTick || col == ColSpace)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case BrowserRoles::BoldRole:
        // A blank ColOpened is shown bold too, since only "1" counts as opened.
        return !opened(row);
    case BrowserRoles::ImageIndexRole:
        if (col != ColForwarded)
            return {};
        // A blank ColOpened passes none of these three tests, so the cell has no picture.
        if (cell(row, ColOpened) == QLatin1String("0"))
            return int(imgNotOpened);
        if (opened(row) && cell(row, ColForwarded) == QLatin1String("0"))
            return int(imgOpened);
        if (opened(row) && cell(row, ColForwarded) == QLatin1String("1"))
            return int(imgForwarded);
        return {};
    case BrowserRoles::MailboxIndexRole:
        return mailboxIndex(row);
    case BrowserRoles::AlertRole: {
        // setOpened clears ColDeemed but leaves ColDaysLeft, so this check is what ends the alert
        // once a message is opened.
        if (col != ColDeemed || cell(row, ColDeemed).isEmpty())
            return {};
        const std::optional<int> days = daysToReceiveOf(cell(row, ColDaysLeft));
        return days && *days <= DeemedDelivery::UrgentDays;
    }
    default:
        return {};
    }
}

QString MessageGridModel::statusWords(int row) const
{
    if (!hasMessage(row))
        return QString();
    // These tests follow the same cells as ImageIndexRole; a change to one has to be made in the
    // other, or words and picture disagree.
    if (cell(row, ColOpened) == QLatin1String("0"))
        return QStringLiteral("nieodebrana");
    if (opened(row) && cell(row, ColForwarded) == QLatin1String("1"))
        return QStringLiteral("odebrana, przekazana na e-mail");
    if (opened(row))
        return QStringLiteral("odebrana");
    return QString();
}

QVariant MessageGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The status column's pictures in words, for a screen reader and as a hint.
    if (orientation == Qt::Vertical && (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole))
        return statusWords(section);
    // Row headers in the remaining roles, and sections out of range, are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        // m_sortColumn is -1 until a sort, which matches no section, so no arrow is drawn.
        if (section == m_sortColumn)
            return headerCaption(section) + (m_sortAscending ? SortUp : SortDown);
        return headerCaption(section);
    case Qt::CheckStateRole:
        if (section == ColTick)
            return m_tickAll ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags MessageGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsUserCheckable is left out because ticks change through setTicked and toggleTickAll;
    // the class does not override setData.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
