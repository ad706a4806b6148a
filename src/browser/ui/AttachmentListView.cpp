#include "browser/ui/AttachmentListView.h"

#include "browser/CommandGate.h"
#include "browser/ui/AttachmentDownloadProgress.h"
#include "store/AppError.h"
#include "ui/FileDialogs.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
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
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Nie można utworzyć pliku ") + to + QStringLiteral(": ") + target.errorString());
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
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Menu załącznika"));
    Zapiszplik1 = PopupMenu1->addAction(QStringLiteral("&Zapisz plik"), this, &AttachmentListView::Zapiszplik1Click);
    Zapiszplik1->setObjectName(QStringLiteral("Zapiszplik1"));

    m_progress = new AttachmentDownloadProgress(m_downloader, this);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ListView1DblClick(row(item)); });
}

void AttachmentListView::p_attachements(const QList<TMsgFileList>& msgfiles)
{
    clear();
    m_msgfiles = msgfiles;
    for (const TMsgFileList& entry : msgfiles) {
        auto* item = new QListWidgetItem(GetFileIcon(entry.filename), ShortenFileName(entry.filename, NameLength));
        item->setToolTip(entry.filename);
        item->setData(Qt::AccessibleTextRole, entry.filename);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        addItem(item);
    }
}

QIcon AttachmentListView::GetFileIcon(const QString& FileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

AttachmentFile AttachmentListView::fetch(const TMsgFileList& att, const QString& folder)
{
    AttachmentFile file = m_downloader.download_att(att, folder);
    if (file.outcome == AttachmentFile::Failed)
        throw AppError(file.error);
    return file;
}

void AttachmentListView::ListView1DblClick(int index)
{
    if (index < 0 || index >= m_msgfiles.size())
        return;
    const CommandGate::Hold hold(m_gate);
    if (!hold)
        return;
    const TMsgFileList att = m_msgfiles.at(index);
    if (isdanger(localFileName(att.filename))) {
        saveAttachment(att, ProgramReason);
        return;
    }
    const AttachmentFile file = fetch(att, privateTempFolder());
    if (!file.written())
        return;
    // A name can lie about what a file is; the desktop would go by the content.
    if (isProgramContent(file.path)) {
        const QString target = askSaveFileName(localFileName(att.filename), ProgramReason);
        if (!target.isEmpty())
            copyFile(file.path, target);
        QFile::remove(file.path);
        return;
    }
    UrlOpener::open(QUrl::fromLocalFile(file.path));
}

void AttachmentListView::Zapiszplik1Click()
{
    if (m_popupAttIndex < 0 || m_popupAttIndex >= m_msgfiles.size())
        return;
    const CommandGate::Hold hold(m_gate);
    if (!hold)
        return;
    saveAttachment(m_msgfiles.at(m_popupAttIndex));
}

void AttachmentListView::saveAttachment(const TMsgFileList& att, const QString& reason)
{
    // The content waits in a private folder of its own until the user has chosen where it
    // goes; the folder and whatever is in it go when this returns.
    QTemporaryDir staging(privateTempFolder() + QStringLiteral("/zapis-XXXXXX"));
    if (!staging.isValid())
        throw AppError(QStringLiteral("Nie można utworzyć folderu tymczasowego: ") + staging.errorString());
    const AttachmentFile file = fetch(att, staging.path());
    if (!file.written())
        return;
    const QString target = askSaveFileName(localFileName(att.filename), reason);
    if (!target.isEmpty())
        copyFile(file.path, target);
}

QString AttachmentListView::askSaveFileName(const QString& suggestedName, const QString& reason)
{
    const QString title = reason.isEmpty() ? QStringLiteral("Zapisz plik") : QStringLiteral("Zapisz plik – ") + reason;
    return ::askSaveFileName(
        this,
        {title, QStringLiteral("SaveDialog1"), {QStringLiteral("Wszystkie pliki (*)")}, QString(), suggestedName});
}

QStringList AttachmentListView::dragFiles()
{
    QList<int> rows;
    for (const QListWidgetItem* item : selectedItems())
        rows.append(row(item));
    std::sort(rows.begin(), rows.end());
    QStringList files;
    const QList<TMsgFileList> entries = m_msgfiles;
    for (int r : rows) {
        if (r < 0 || r >= entries.size())
            continue;
        const AttachmentFile file = fetch(entries.at(r), privateTempFolder());
        if (file.outcome == AttachmentFile::Cancelled)
            return QStringList(); // the user stopped the drag
        if (file.written())
            files.append(file.path);
    }
    return files;
}

void AttachmentListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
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

void AttachmentListView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions)
    const CommandGate::Hold hold(m_gate);
    if (!hold)
        return;
    const QStringList files = dragFiles();
    if (files.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    auto* data = new QMimeData;
    data->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(GetFileIcon(files.constFirst()).pixmap(iconSize()));
    // Offered for moving only: a drop on a folder takes the files out of the private folder.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}
