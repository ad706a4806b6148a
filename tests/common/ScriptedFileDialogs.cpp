/*
 * Takes over the program's file dialogs while it lives: each request is logged and then answered
 * by the given function, and the other dialogs pass through to the earlier presenter.
 */
#include "ScriptedFileDialogs.h"

#include <QStringList>

ScriptedFileDialogs::ScriptedFileDialogs(Answer answer) : m_answer(std::move(answer)), m_previous(dialogPresenter())
{
    setDialogPresenter(this);
}

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    setDialogPresenter(m_previous);
}

int ScriptedFileDialogs::present(const DialogRequest& request)
{
    return m_previous ? m_previous->present(request) : mrNone;
}

std::optional<QString> ScriptedFileDialogs::askText(const TextInputRequest& request, QObject* owner)
{
    return m_previous ? m_previous->askText(request, owner) : std::nullopt;
}

QString ScriptedFileDialogs::chooseFile(const FileDialogRequest& request, QObject*)
{
    asked.append(request);
    // An unset std::function throws when called, so it is tested first; the empty name stands for
    // a cancelled dialog.
    return m_answer ? m_answer(request) : QString();
}

QStringList ScriptedFileDialogs::suggestedNames() const
{
    QStringList names;
    for (const FileDialogRequest& r : asked)
        names << r.suggestedName;
    return names;
}
