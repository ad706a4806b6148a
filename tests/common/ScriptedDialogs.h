#pragma once

#include "store/Dialogs.h"

#include <QList>

// Answers the program's dialogs from a script and remembers what was asked. Installed for
// the lifetime of the object. A dialog with no scripted answer left gets mrNone (a refusal).
class ScriptedDialogs : public DialogPresenter
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answer(int result) { m_answers.append(result); }
    int present(const DialogRequest& request) override;
    // File requests go on to the presenter installed before (a ScriptedFileDialogs).
    QString chooseFile(const FileDialogRequest& request, QObject* owner) override;

    QList<DialogRequest> asked;
    // The texts asked so far, for compact assertions.
    QStringList texts() const;

private:
    QList<int> m_answers;
    DialogPresenter* m_previous;
};
