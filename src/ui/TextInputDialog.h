#pragma once

#include "store/Dialogs.h"

#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The program's dialog for one line of text: the prompt, an edit that takes at most the
// request's number of characters and is named for screen readers, OK and Anuluj (Enter and
// Escape). OK is off while the edit holds nothing but spaces.
class TextInputDialog : public QDialog
{
    Q_OBJECT
public:
    TextInputDialog(const TextInputRequest& request, QWidget* parent = nullptr);

    QString text() const;

    QLabel* lbPrompt = nullptr;
    QLineEdit* edText = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

// Shows the dialog modally over parent: the text confirmed, or nothing when cancelled; for the
// program's dialog presenter.
std::optional<QString> showTextInputDialog(QWidget* parent, const TextInputRequest& request);

// Asks through the dialog presenter: the program shows showTextInputDialog, tests answer from
// a script.
std::optional<QString> askText(QWidget* parent, const TextInputRequest& request);
