#pragma once

#include "store/Dialogs.h"

#include <QList>
#include <functional>

// Answers the file dialogs windows ask for with a function and remembers the requests; message
// dialogs and text requests go on to the presenter installed before it (a ScriptedDialogs,
// typically), or are refused without one. Installed for the lifetime of the object.
class ScriptedFileDialogs : public DialogPresenter
{
public:
    using Answer = std::function<QString(const FileDialogRequest& request)>;

    explicit ScriptedFileDialogs(Answer answer = {});
    ~ScriptedFileDialogs() override;
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    // Replaces the answer; unset, every request is cancelled.
    void setAnswer(Answer answer) { m_answer = std::move(answer); }

    int present(const DialogRequest& request) override;
    QString chooseFile(const FileDialogRequest& request, QObject* owner) override;
    std::optional<QString> askText(const TextInputRequest& request, QObject* owner) override;

    QList<FileDialogRequest> asked;
    // The proposed names of the requests so far.
    QStringList suggestedNames() const;

private:
    Answer m_answer;
    DialogPresenter* m_previous;
};
