/*
 * Passes requests for message boxes, file choices and text input to one registered presenter, so
 * callers need no knowledge of the user interface. Until setDialogPresenter is called, messages go
 * to stderr and questions come back unanswered.
 */
#include "store/Dialogs.h"

#include <cstdio>

namespace {
// Not owned or deleted here: the presenter must outlive its registration, or be replaced by null
// before it goes.
DialogPresenter* g_presenter = nullptr;
}

void setDialogPresenter(DialogPresenter* presenter)
{
    g_presenter = presenter;
}

DialogPresenter* dialogPresenter()
{
    return g_presenter;
}

int presentDialog(const DialogRequest& request)
{
    if (g_presenter)
        return g_presenter->present(request);
    // mrNone is no button's result, so callers that ask a question must not take it for consent.
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.caption), qUtf8Printable(request.text));
    return mrNone;
}

QString DialogPresenter::chooseFile(const FileDialogRequest&, QObject*)
{
    return QString();
}

QString presentFileDialog(const FileDialogRequest& request, QObject* owner)
{
    return g_presenter ? g_presenter->chooseFile(request, owner) : QString();
}

// nullopt keeps "no answer" apart from an empty text that was entered.
std::optional<QString> DialogPresenter::askText(const TextInputRequest&, QObject*)
{
    return std::nullopt;
}

std::optional<QString> presentTextInput(const TextInputRequest& request, QObject* owner)
{
    return g_presenter ? g_presenter->askText(request, owner) : std::nullopt;
}

int plainMessageBox(const QString& text, const QString& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                    TMsgDlgBtn defaultButton)
{
    return presentDialog({DialogRequest::Plain, text, caption, type, buttons, defaultButton});
}

int MojDBox(const QString& Msg, const QString& Capt, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
            TMsgDlgBtn DefaultButton)
{
    return presentDialog({DialogRequest::Styled, Msg, Capt, DlgType, Buttons, DefaultButton});
}
