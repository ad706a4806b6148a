/*
 * Asks for one line of text in a modal dialog. The constructor builds the controls from the
 * request and ties the OK button to the edit's content; showTextInputDialog() runs the dialog and
 * returns the text only when it was accepted. askText() goes through presentTextInput() instead.
 */
#include "ui/TextInputDialog.h"

#include "ui/FormControls.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TextInputDialog::TextInputDialog(const TextInputRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName(request.objectName.isEmpty() ? QStringLiteral("TextInputDialog") : request.objectName);
    setWindowTitle(request.title);
    setAccessibleName(request.title);
    setFormFont(this);
    lbPrompt = new QLabel(request.prompt, this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setWordWrap(true);
    edText = new QLineEdit(this);
    edText->setObjectName(QStringLiteral("edText"));
    // The edit has no caption of its own, so the prompt is the fallback name.
    edText->setAccessibleName(request.accessibleName.isEmpty() ? request.prompt : request.accessibleName);
    edText->setMaxLength(request.maxLength);
    // Text longer than maxLength is cut to it here.
    edText->setText(request.text);
    edText->selectAll();
    // An ampersand in the prompt now marks an Alt shortcut that moves the focus to the edit.
    lbPrompt->setBuddy(edText);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("btnOK"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("Anuluj"));
    cancel->setObjectName(QStringLiteral("btnAnuluj"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbPrompt);
    layout->addWidget(edText);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Trimming serves the check alone: " a " enables OK and text() returns it with its spaces.
    const auto follow = [ok](const QString& typed) { ok->setEnabled(!typed.trimmed().isEmpty()); };
    connect(edText, &QLineEdit::textChanged, this, follow);
    // The initial text was set before the connection existed, so the button's first state has to
    // be worked out by hand.
    follow(edText->text());
    setMinimumWidth(360);
}

QString TextInputDialog::text() const
{
    return edText->text();
}

std::optional<QString> showTextInputDialog(QWidget* parent, const TextInputRequest& request)
{
    TextInputDialog dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is copied out before the dialog on the stack is destroyed.
    return dialog.text();
}

std::optional<QString> askText(QWidget* parent, const TextInputRequest& request)
{
    return presentTextInput(request, parent);
}
