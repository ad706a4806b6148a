#pragma once

#include "browser/AttachmentDownloader.h"
#include "browser/CommandGate.h"

#include <QListWidget>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class AttachmentDownloadProgress;
class QMenu;

// The attachment list ListView1 of the reading pane: one large icon per attachment of the shown
// message (the file type's icon from the MIME database and the icon theme), the name shortened
// to 30 characters with the whole name as its tip. A double-click (or Enter) opens an
// attachment, or offers to save it when opening could run code; "Zapisz plik" saves it; the
// selected attachments can be dragged out as files, offered for moving only.
//
// Every use downloads the content again, into the private folder (privateTempFolder), as a
// job: the command goes on when the file is there. Long downloads show their progress and can
// be cancelled. A command holds the command gate until it is done, and nothing starts while
// another batch holds it. A drag whose files are not there yet downloads them first and starts
// when they are, if the button is still held; otherwise the next drag offers them at once.
class AttachmentListView : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int NameLength = 30;

    AttachmentListView(ServiceAccess& service, CommandGate& gate, QWidget* parent = nullptr);

    QMenu* PopupMenu1 = nullptr;
    QAction* Zapiszplik1 = nullptr;

    // The entries behind the items: item n stands for entry n.
    const QList<TMsgFileList>& msgfiles() const { return m_msgfiles; }
    // The item last pressed with the right mouse button; not reset by a new list.
    int popup_att_index() const { return m_popupAttIndex; }
    AttachmentDownloader& downloader() { return m_downloader; }
    AttachmentDownloadProgress& progress() { return *m_progress; }
    // A command is waiting for its download.
    bool isBusy() const { return m_pending != nullptr; }

    // Lists the attachments of the shown message (empty: none).
    void p_attachements(const QList<TMsgFileList>& msgfiles);
    // The file type's icon for a name: the theme's icon of its MIME type, else of its generic
    // type, else the style's plain file.
    static QIcon GetFileIcon(const QString& FileName);

    // Opens attachment `index`, or offers to save it when it could run code.
    void ListView1DblClick(int index);
    // "Zapisz plik": saves the attachment last right-clicked.
    void Zapiszplik1Click();
    // Downloads the selected attachments, first to last, into the private folder; then
    // dragFilesReady tells the files that arrived (those that did not are left out).
    void dragFiles();

Q_SIGNALS:
    void dragFilesReady(const QStringList& files);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    enum class Use
    {
        Open,
        Save,
        Drag
    };
    // A command waiting for its download, holding the command gate.
    struct Pending
    {
        std::unique_ptr<CommandGate::Hold> hold;
        Use use = Use::Open;
        std::optional<TMsgFileList> att; // the download under way
        QString reason;                  // Save: why the file is only saved
        std::unique_ptr<QTemporaryDir> staging;
        QList<TMsgFileList> entries; // Drag: what is dragged,
        QList<TMsgFileList> queue;   // what is still to come,
        QStringList files;           // and the files that arrived
    };
    struct DragReady
    {
        QList<TMsgFileList> entries;
        QStringList files;
    };
    // Starts a command: false while another holds the gate.
    bool holdGate();
    // Starts the download of the pending command into folder.
    void fetch(const TMsgFileList& att, const QString& folder);
    void downloadFinished(const AttachmentFile& file);
    void openFile(const TMsgFileList& att, const QString& path);
    void fetchNextForDrag();
    QList<TMsgFileList> selectedEntries() const;
    // reason: why the file is only saved (a program or launcher), shown in the dialog's title.
    void saveAttachment(const TMsgFileList& att, const QString& reason = QString());
    QString askSaveFileName(const QString& suggestedName, const QString& reason = QString());

    AttachmentDownloader m_downloader;
    CommandGate& m_gate;
    AttachmentDownloadProgress* m_progress;
    QList<TMsgFileList> m_msgfiles;
    int m_popupAttIndex = 0;
    std::unique_ptr<Pending> m_pending;
    DragReady m_dragReady;
};
