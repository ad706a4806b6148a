/*
 * Lists a message's attachments as icons and turns each open, save or drag into a download
 * followed by work on the local file. A command calls holdGate(), which creates m_pending, then
 * records its use there and calls fetch(); downloadFinished() later picks the work up from that
 * record. A drag alternates between fetchNextForDrag() and downloadFinished() until its queue is
 * empty, then leaves the files in m_dragReady for startDrag(). Resetting m_pending ends a command
 * and drops both its hold on the gate and its staging folder.
 */
#include "browser/ui/AttachmentListView.h"

#include "browser/CommandGate.h"
#include "browser/ui/AttachmentDownloadProgress.h"
#include "store/AppError.h"
#include "store/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace {

// Why a program or launcher is only saved, in the save dialog's title.
const QString ProgramReason = QStringLiteral("programów i skrótów uruchamiających z załączników Skrytex nie "
                                             "otwiera, można je tylko zapisać");

constexpr int ListIconSize = 32;

// A copy that replaces the target only once it is complete.
void copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można odczytać pliku ") + from + QStringLiteral(": ") +
                       source.errorString());
    // QSaveFile writes to a temporary file and discards it unless commit() is reached, so each
    // throw below leaves an existing target as it was.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Nie można utworzyć pliku ") + to + QStringLiteral(": ") + target.errorString());
    // One buffer serves every pass. It needs no zeroing, because only the n bytes just read are
    // written: a 2.5 MiB file goes through as 1, 1 and 0.5 MiB, and the read that returns 0 ends
    // the loop.
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0)
            throw AppError(QStringLiteral("Nie można odczytać pliku ") + from + QStringLiteral(": ") +
                           source.errorString());
        if (n == 0)
            break;
        if (target.write(buffer.constData(), n) != n)
            throw AppError(QStringLiteral("Nie można zapisać pliku ") + to + QStringLiteral(": ") +
                           target.errorString());
    }
    // The rename onto the target happens here, and a delayed write error may show only now, so the
    // result has to be checked.
    if (!target.commit())
        throw AppError(QStringLiteral("Nie można zapisać pliku ") + to + QStringLiteral(": ") + target.errorString());
}

} // namespace

AttachmentListView::AttachmentListView(ServiceAccess& service, CommandGate& gate, QWidget* parent)
    : QListWidget(parent), m_downloader(service), m_gate(gate)
{
    setObjectName(QStringLiteral("ListView1"));
    setAccessibleName(QStringLiteral("Załączniki"));
    setViewMode(QListView::IconMode);
    setIconSize(QSize(ListIconSize, ListIconSize));
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // setMovement(Static) above switches dragging off in QListView, so the drag settings have to
    // come after it.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Menu załącznika"));
    Zapiszplik1 = PopupMenu1->addAction(QStringLiteral("&Zapisz plik"), this, &AttachmentListView::Zapiszplik1Click);
    Zapiszplik1->setObjectName(QStringLiteral("Zapiszplik1"));

    m_progress = new AttachmentDownloadProgress(m_downloader, this);
    connect(&m_downloader, &AttachmentDownloader::finished, this, &AttachmentListView::downloadFinished);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ListView1DblClick(row(item)); });
}

// Rows and m_msgfiles are filled in the same order, which lets a row serve as an index into the
// entries. A running command is not disturbed: m_pending holds its own copies. m_popupAttIndex and
// m_dragReady survive a new list, so their users check them first.
void AttachmentListView::p_attachements(const QList<TMsgFileList>& msgfiles)
{
    clear();
    m_msgfiles = msgfiles;
    for (const TMsgFileList& entry : msgfiles) {
        auto* item = new QListWidgetItem(GetFileIcon(entry.filename), ShortenFileName(entry.filename, NameLength));
        item->setToolTip(entry.filename);
        // The visible text may be cut to NameLength, so a screen reader is given the whole name.
        item->setData(Qt::AccessibleTextRole, entry.filename);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        addItem(item);
    }
}

QIcon AttachmentListView::GetFileIcon(const QString& FileName)
{
    // MatchExtension goes by the name alone; the attachment has not been downloaded at this point,
    // so there is no content to look at.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

// On true the caller has a fresh m_pending and must see that it is reset on every way out, or the
// gate stays held and isBusy() stays true. On false nothing has changed.
bool AttachmentListView::holdGate()
{
    if (m_pending)
        return false;
    auto hold = std::make_unique<CommandGate::Hold>(m_gate);
    if (!*hold)
        return false;
    m_pending = std::make_unique<Pending>();
    m_pending->hold = std::move(hold);
    return true;
}

void AttachmentListView::fetch(const TMsgFileList& att, const QString& folder)
{
    // Set before the start, because downloadFinished() ignores results while att is empty.
    m_pending->att = att;
    if (!m_downloader.start_att(att, folder)) {
        // The callers' catch blocks reset m_pending again, which does nothing to an empty pointer.
        m_pending.reset();
        throw AppError(QStringLiteral("Pobieranie innego załącznika jeszcze trwa."));
    }
}

void AttachmentListView::ListView1DblClick(int index)
{
    if (index < 0 || index >= m_msgfiles.size())
        return;
    if (!holdGate())
        return;
    // A copy, so the entry does not depend on m_msgfiles staying the same while the command is set
    // up.
    const TMsgFileList att = m_msgfiles.at(index);
    try {
        // First of two checks: this one judges the name before anything is downloaded, openFile()
        // judges the content afterwards.
        if (isdanger(localFileName(att.filename))) {
            saveAttachment(att, ProgramReason);
            return;
        }
        m_pending->use = Use::Open;
        fetch(att, privateTempFolder());
    } catch (...) {
        m_pending.reset();
        throw;
    }
}

void AttachmentListView::Zapiszplik1Click()
{
    // The index may come from an earlier, longer list: 4 kept from five attachments is out of
    // range when the new message has two, and nothing is saved.
    if (m_popupAttIndex < 0 || m_popupAttIndex >= m_msgfiles.size())
        return;
    if (!holdGate())
        return;
    try {
        saveAttachment(m_msgfiles.at(m_popupAttIndex));
    } catch (...) {
        m_pending.reset();
        throw;
    }
}

// Needs a successful holdGate() first, as it fills in m_pending. Errors are thrown with m_pending
// still set; the callers reset it.
void AttachmentListView::saveAttachment(const TMsgFileList& att, const QString& reason)
{
    // The content waits in a private folder of its own until the user has chosen where it
    // goes; the folder and whatever is in it go with the command.
    m_pending->use = Use::Save;
    m_pending->reason = reason;
    // QTemporaryDir replaces the XXXXXX with random characters, so each save has its own folder
    // and equal attachment names cannot collide.
    m_pending->staging = std::make_unique<QTemporaryDir>(privateTempFolder() + QStringLiteral("/zapis-XXXXXX"));
    if (!m_pending->staging->isValid())
        throw AppError(QStringLiteral("Nie można utworzyć folderu tymczasowego: ") + m_pending->staging->errorString());
    fetch(att, m_pending->staging->path());
}

QString AttachmentListView::askSaveFileName(const QString& suggestedName, const QString& reason)
{
    const QString title = reason.isEmpty() ? QStringLiteral("Zapisz plik") : QStringLiteral("Zapisz plik – ") + reason;
    // The :: selects the free function; without it the name would resolve to this member. An empty
    // result means that no target was chosen.
    return ::askSaveFileName(
        this,
        {title, QStringLiteral("SaveDialog1"), {QStringLiteral("Wszystkie pliki (*)")}, QString(), suggestedName});
}

void AttachmentListView::dragFiles()
{
    if (!holdGate())
        return;
    m_pending->use = Use::Drag;
    m_pending->queue = selectedEntries();
    // The queue is used up download by download; entries keeps the full selection for startDrag()
    // to compare with.
    m_pending->entries = m_pending->queue;
    try {
        fetchNextForDrag();
    } catch (...) {
        m_pending.reset();
        throw;
    }
}

QList<TMsgFileList> AttachmentListView::selectedEntries() const
{
    QList<int> rows;
    for (const QListWidgetItem* item : selectedItems())
        rows.append(row(item));
    // selectedItems() promises no row order. Sorted, rows clicked as 3 then 1 give the same list
    // as 1 then 3, which the comparison in startDrag() relies on.
    std::sort(rows.begin(), rows.end());
    QList<TMsgFileList> entries;
    for (int r : rows) {
        if (r >= 0 && r < m_msgfiles.size())
            entries.append(m_msgfiles.at(r));
    }
    return entries;
}

void AttachmentListView::fetchNextForDrag()
{
    if (m_pending->queue.isEmpty()) {
        const QStringList files = m_pending->files;
        m_dragReady = {m_pending->entries, files};
        // The results are copied out first because the reset destroys them, and the reset precedes
        // the signal because startDrag() returns at once while a command is pending.
        m_pending.reset();
        Q_EMIT dragFilesReady(files);
        // Still held down: the drag goes on from where the pointer is now.
        if (!files.isEmpty() && (QGuiApplication::mouseButtons() & Qt::LeftButton))
            startDrag(Qt::MoveAction);
        return;
    }
    // One download at a time. With three attachments selected, three passes get here and the
    // fourth finds the queue empty.
    fetch(m_pending->queue.takeFirst(), privateTempFolder());
}

void AttachmentListView::downloadFinished(const AttachmentFile& file)
{
    if (!m_pending || !m_pending->att.has_value())
        return; // a download of somebody else's
    // Taking att out makes a further result count as foreign until the next fetch() sets it again.
    const TMsgFileList att = *std::exchange(m_pending->att, std::nullopt);
    try {
        // A failed download takes the same way out as a failed copy. For a drag this drops the
        // rest of the queue too.
        if (file.outcome == AttachmentFile::Failed)
            throw AppError(file.error);
        switch (m_pending->use) {
        case Use::Open:
            // Opening needs nothing more from m_pending, so the gate is released before the file
            // is handed on.
            m_pending.reset();
            if (file.written())
                openFile(att, file.path);
            break;
        case Use::Save:
            if (file.written()) {
                const QString target = askSaveFileName(localFileName(att.filename), m_pending->reason);
                if (!target.isEmpty())
                    copyFile(file.path, target);
            }
            // Only after the copy: the reset deletes the staging folder, and file.path lies in it.
            m_pending.reset();
            break;
        case Use::Drag:
            if (file.outcome == AttachmentFile::Cancelled) {
                m_pending.reset(); // the user stopped the drag
                return;
            }
            if (file.written())
                m_pending->files.append(file.path);
            fetchNextForDrag();
            break;
        }
    } catch (const AppError& e) {
        // Reset before the message box, which runs its own event loop; the gate would otherwise
        // stay held until the user closes it.
        m_pending.reset();
        plainMessageBox(e.message(), QStringLiteral("Skrytex"), mtError);
    }
}

void AttachmentListView::openFile(const TMsgFileList& att, const QString& path)
{
    // A name can lie about what a file is; the desktop would go by the content.
    if (isProgramContent(path)) {
        const QString target = askSaveFileName(localFileName(att.filename), ProgramReason);
        if (!target.isEmpty())
            copyFile(path, target);
        QFile::remove(path);
        return;
    }
    UrlOpener::open(QUrl::fromLocalFile(path));
}

void AttachmentListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // Recorded at the press, so the row is known by the time the menu's action runs. A press
        // beside the items keeps the earlier row.
        if (const QListWidgetItem* item = itemAt(event->position().toPoint()))
            m_popupAttIndex = row(item);
    }
    QListWidget::mousePressEvent(event);
}

void AttachmentListView::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard the menu is about the item the user is on.
    if (event->reason() == QContextMenuEvent::Keyboard && currentRow() >= 0)
        m_popupAttIndex = currentRow();
    PopupMenu1->popup(event->globalPos());
}

void AttachmentListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        ListView1DblClick(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

// Replaces the base version, which drags the model's own data and removes the rows after a move.
// Here the list keeps its items whatever the drop does.
void AttachmentListView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions)
    if (m_pending)
        return;
    // The files of the last download for a drag, while they are all still there; else they are
    // downloaded first and the drag starts when they are, if the button is still down.
    const DragReady prepared = std::exchange(m_dragReady, DragReady());
    const QStringList& files = prepared.files;
    // m_dragReady was emptied above, so a prepared set serves one drag. A changed selection or a
    // file already moved away leads to a new download.
    const bool ready =
        !files.isEmpty() && prepared.entries == selectedEntries() &&
        std::all_of(files.cbegin(), files.cend(), [](const QString& path) { return QFileInfo::exists(path); });
    if (!ready) {
        dragFiles();
        return;
    }
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    auto* data = new QMimeData;
    data->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // files has a first element here, since ready requires it not to be empty.
    drag->setPixmap(GetFileIcon(files.constFirst()).pixmap(iconSize()));
    // Offered for moving only: a drop on a folder takes the files out of the private folder.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}
