#include "app/MessageDialogs.h"

#include <QApplication>
#include <QPushButton>

namespace {

struct ButtonInfo
{
    TMsgDlgBtn button;
    const char* componentName;
    const char* caption; // nullptr: the toolkit's own caption stays
    QMessageBox::ButtonRole role;
    int result;
};

// The order of this table is the order of the buttons in the dialog.
const ButtonInfo kButtons[] = {
    {mbYes, "Yes", "Tak", QMessageBox::YesRole, mrYes},
    {mbNo, "No", "Nie", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", "Anuluj", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "Abort", "Przerwij", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "Retry", "Ponów", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "Ignore", "Ignoruj", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "All", "Wszystko", QMessageBox::AcceptRole, mrAll},
    {mbNoToAll, nullptr, "No to All", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, nullptr, "Yes to All", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "Help", "Pomoc", QMessageBox::HelpRole, mrNone},
    {mbClose, "Close", "Zamknij", QMessageBox::RejectRole, mrClose},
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
        QPushButton* b = box->addButton(QString::fromUtf8(info.caption), info.role);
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
