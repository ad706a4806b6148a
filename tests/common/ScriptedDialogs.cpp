/*
 * Installs itself as the program's dialog presenter and hands out queued answers first in, first
 * out, logging each message or text request before it is answered.
 */
#include "ScriptedDialogs.h"

#include <QStringList>

ScriptedDialogs::ScriptedDialogs() : m_previous(dialogPresenter())
{
    setDialogPresenter(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Puts back the presenter found at construction, so nested presenters must go in the reverse
    // order of their creation.
    setDialogPresenter(m_previous);
}

int ScriptedDialogs::present(const DialogRequest& request)
{
    asked.append(request);
    return m_answers.isEmpty() ? mrNone : m_answers.takeFirst();
}

std::optional<QString> ScriptedDialogs::askText(const TextInputRequest& request, QObject*)
{
    askedTexts.append(request);
    return m_textAnswers.isEmpty() ? std::nullopt : m_textAnswers.takeFirst();
}

QString ScriptedDialogs::chooseFile(const FileDialogRequest& request, QObject* owner)
{
    return m_previous ? m_previous->chooseFile(request, owner) : QString();
}

QStringList ScriptedDialogs::texts() const
{
    QStringList list;
    for (const DialogRequest& r : asked)
        list << r.text;
    return list;
}
