#include "app/MessageDialogs.h"

#include "ui/FileDialogs.h"
#include "ui/TextInputDialog.h"

#include <QApplication>
#include <QPushButton>

namespace {

struct ButtonInfo
{
    TMsgDlgBtn button;
    const char* componentName;
    const char* caption; // nullptr: the toolkit's own caption stays
    int result;
};

// The order of this table is the order of the buttons in the dialog.
const ButtonInfo kButtons[] = {
    {mbYes, "Yes", "Tak", mrYes},
    {mbNo, "No", "Nie", mrNo},
    {mbOK, "OK", "OK", mrOk},
    {mbCancel, "Cancel", "Anuluj", mrCancel},
    {mbAbort, "Abort", "Przerwij", mrAbort},
    {mbRetry, "Retry", "Ponów", mrRetry},
    {mbIgnore, "Ignore", "Ignoruj", mrIgnore},
    {mbAll, "All", "Wszystko", mrAll},
    {mbNoToAll, nullptr, "No to All", mrNoToAll},
    {mbYesToAll, nullptr, "Yes to All", mrYesToAll},
    {mbHelp, "Help", "Pomoc", mrNone},
    {mbClose, "Close", "Zamknij", mrClose},
};

QMessageBox::Icon iconFor(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> buildMessageDialog(const DialogRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(iconFor(request.type));
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setWindowTitle(request.caption.isEmpty() ? QStringLiteral(" ") : request.caption);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    QPushButton* escape = nullptr;
    for (const ButtonInfo& info : kButtons) {
        if (!request.buttons.contains(info.button))
            continue;
        // One role for all: the button box then keeps the order of addition on every desktop
        // instead of its own (which may put "Nie" before "Tak"). The default and escape
        // buttons are set explicitly, and the result comes from the button's own property.
        QPushButton* b = box->addButton(QString::fromUtf8(info.caption), QMessageBox::ActionRole);
        b->setObjectName(QString::fromLatin1(info.componentName ? info.componentName : "ToAll"));
        b->setProperty("modalResult", info.result);
        if (info.button == request.defaultButton)
            box->setDefaultButton(b);
        // Escape and the close box count as the refusing button where there is one.
        if (info.button == mbNo || info.button == mbCancel || (!escape && info.button == mbClose))
            escape = b;
    }
    if (!escape && box->buttons().size() == 1)
        escape = qobject_cast<QPushButton*>(box->buttons().constFirst());
    if (escape)
        box->setEscapeButton(escape);
    return box;
}

int MessageDialogs::present(const DialogRequest& request)
{
    QWidget* parent = request.style == DialogRequest::Styled ? QApplication::activeWindow() : nullptr;
    auto box = buildMessageDialog(request, parent);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    return clicked ? clicked->property("modalResult").toInt() : mrCancel;
}

QString MessageDialogs::chooseFile(const FileDialogRequest& request, QObject* owner)
{
    QWidget* parent = qobject_cast<QWidget*>(owner);
    return showFileDialog(parent ? parent : QApplication::activeWindow(), request);
}

std::optional<QString> MessageDialogs::askText(const TextInputRequest& request, QObject* owner)
{
    QWidget* parent = qobject_cast<QWidget*>(owner);
    return showTextInputDialog(parent ? parent : QApplication::activeWindow(), request);
}
