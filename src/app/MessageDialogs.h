#pragma once

#include "store/Dialogs.h"

#include <QMessageBox>
#include <memory>

// Builds the program's message dialog: the requested buttons in their fixed order with Polish
// captions, the default button focused, the caption as given (also when empty), on top.
std::unique_ptr<QMessageBox> buildMessageDialog(const DialogRequest& request, QWidget* parent = nullptr);

// Shows the dialogs that core code asks for, with Widgets.
class MessageDialogs : public DialogPresenter
{
public:
    int present(const DialogRequest& request) override;
    QString chooseFile(const FileDialogRequest& request, QObject* owner) override;
    std::optional<QString> askText(const TextInputRequest& request, QObject* owner) override;
};
