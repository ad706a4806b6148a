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
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        rememberedFolder() = folder;
}

QString ask(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode,
            QFileDialog::FileMode fileMode)
{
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
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(QDir(lastDialogFolder()).filePath(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    remember(fileMode == QFileDialog::Directory ? chosen : QFileInfo(chosen).absolutePath());
    return chosen;
}

} // namespace

QString lastDialogFolder()
{
    const QString folder = rememberedFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QString askSaveFileName(QWidget* parent, const FileDialogRequest& request)
{
    return ask(parent, request, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString askOpenFileName(QWidget* parent, const FileDialogRequest& request)
{
    return ask(parent, request, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString askFolder(QWidget* parent, const QString& title)
{
    FileDialogRequest request;
    request.title = title;
    return ask(parent, request, QFileDialog::AcceptOpen, QFileDialog::Directory);
}
