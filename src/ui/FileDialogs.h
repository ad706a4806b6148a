#pragma once

#include "store/Dialogs.h"

#include <QString>

class QWidget;

// The file dialogs of every window, in one place. The windows ask through the dialog presenter
// (askSaveFileName and the others below), which shows showFileDialog in the program and a
// script in tests. Each dialog opens in the folder the user last chose in this run, else the
// home folder (never the program's working folder), and remembers the folder of what the user
// chooses.

// A file to write; empty when the user cancels.
QString askSaveFileName(QWidget* parent, FileDialogRequest request);
// An existing file to read; empty when the user cancels.
QString askOpenFileName(QWidget* parent, FileDialogRequest request);
// An existing folder; empty when the user cancels.
QString askFolder(QWidget* parent, const QString& title);

// The toolkit's dialog for the request, modal over parent; for the program's presenter.
QString showFileDialog(QWidget* parent, const FileDialogRequest& request);

// The folder the next dialog opens in.
QString lastDialogFolder();
