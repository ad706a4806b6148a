/*
 * Asks the user for a file or folder and remembers where the choice was made. The ask functions
 * set the request's kind and pass it to presentFileDialog(); showFileDialog() turns such a request
 * into a QFileDialog and runs it. A function-local static holds the folder for the whole run, read
 * through lastDialogFolder() and written after an accepted dialog.
 */
#include "ui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The folder of the user's last choice in this run; empty until there is one.
QString& rememberedFolder()
{
    static QString folder;
    return folder;
}

void remember(const QString& folder)
{
    // A folder that cannot be found leaves the earlier choice in place.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        rememberedFolder() = folder;
}

} // namespace

QString showFileDialog(QWidget* parent, const FileDialogRequest& request)
{
    const QFileDialog::AcceptMode mode =
        request.kind == FileDialogRequest::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
    const QFileDialog::FileMode fileMode = request.kind == FileDialogRequest::SaveFile   ? QFileDialog::AnyFile
                                           : request.kind == FileDialogRequest::OpenFile ? QFileDialog::ExistingFile
                                                                                         : QFileDialog::Directory;
    QFileDialog dialog(parent, request.title);
    if (!request.objectName.isEmpty())
        dialog.setObjectName(request.objectName);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(lastDialogFolder());
    if (!request.filters.isEmpty())
        dialog.setNameFilters(request.filters);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // The name is joined to the start folder, so "a.txt" with /home/x selects /home/x/a.txt.
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(QDir(lastDialogFolder()).filePath(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    // For a file its folder is kept: /home/x/a.txt leaves /home/x.
    remember(fileMode == QFileDialog::Directory ? chosen : QFileInfo(chosen).absolutePath());
    return chosen;
}

QString lastDialogFolder()
{
    const QString folder = rememberedFolder();
    // Checked again on reading, since the folder may have been deleted or unmounted after it was
    // remembered.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QString askSaveFileName(QWidget* parent, FileDialogRequest request)
{
    // Replaces whatever kind the caller left in its copy of the request.
    request.kind = FileDialogRequest::SaveFile;
    return presentFileDialog(request, parent);
}

QString askOpenFileName(QWidget* parent, FileDialogRequest request)
{
    request.kind = FileDialogRequest::OpenFile;
    return presentFileDialog(request, parent);
}

QString askFolder(QWidget* parent, const QString& title)
{
    FileDialogRequest request;
    request.title = title;
    request.kind = FileDialogRequest::Folder;
    return presentFileDialog(request, parent);
}
