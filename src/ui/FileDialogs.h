#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The file dialogs of every window, in one place: each opens in the folder the user last chose
// in this run, else the home folder (never the program's working folder), and remembers the
// folder of what the user chooses.
struct FileDialogRequest
{
    QString title;
    QString objectName;    // for tests that find the dialog
    QStringList filters;   // name filters, first one selected
    QString defaultSuffix; // added to a typed name without one
    QString suggestedName; // proposed file name (save only)
};

// A file to write; empty when the user cancels.
QString askSaveFileName(QWidget* parent, const FileDialogRequest& request);
// An existing file to read; empty when the user cancels.
QString askOpenFileName(QWidget* parent, const FileDialogRequest& request);
// An existing folder; empty when the user cancels.
QString askFolder(QWidget* parent, const QString& title);

// The folder the next dialog opens in.
QString lastDialogFolder();
