#pragma once

#include "store/Dialogs.h"

#include <QList>
#include <optional>

// Answers the program's dialogs from a script and remembers what was asked. Installed for
// the lifetime of the object. A dialog with no scripted answer left gets mrNone (a refusal),
// a text request with none left is cancelled.
class ScriptedDialogs : public DialogPresenter
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answer(int result) { m_answers.append(result); }
    // The next text request's answer: the text confirmed, or nothing for a cancel.
    void answerText(const std::optional<QString>& text) { m_textAnswers.append(text); }
    int present(const DialogRequest& request) override;
    std::optional<QString> askText(const TextInputRequest& request, QObject* owner) override;
    // File requests go on to the presenter installed before (a ScriptedFileDialogs).
    QString chooseFile(const FileDialogRequest& request, QObject* owner) override;

    QList<DialogRequest> asked;
    QList<TextInputRequest> askedTexts;
    // The texts asked so far, for compact assertions.
    QStringList texts() const;

private:
    QList<int> m_answers;
    QList<std::optional<QString>> m_textAnswers;
    DialogPresenter* m_previous;
};
