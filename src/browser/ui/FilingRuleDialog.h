#pragma once

#include "browser/FilingRules.h"
#include "browser/FolderTree.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A new filing rule: its name, the folder it files into (the mailbox's own folders), one or
// more conditions (what is looked at and the text looked for; rows left blank do not count)
// and whether it is on. OK checks the rule first and, when something is wrong, says what in
// the dialog and stays open.
class FilingRuleDialog : public QDialog
{
    Q_OBJECT
public:
    // folders: the targets offered, with their ids.
    FilingRuleDialog(const QList<TNodeData>& folders, QWidget* parent = nullptr);

    // The rule as filled in.
    FilingRule rule() const;
    // Adds a condition row and puts the focus on it.
    void addCondition();

    QLineEdit* edNazwa = nullptr;
    QComboBox* cbFolder = nullptr;
    QPushButton* btnDodajWarunek = nullptr;
    QCheckBox* cbWlaczona = nullptr;
    QLabel* lbProblem = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnAnuluj = nullptr;
    struct ConditionRow
    {
        QComboBox* type;
        QLineEdit* text;
    };
    QList<ConditionRow> conditionRows;

public Q_SLOTS:
    void accept() override;

private:
    QVBoxLayout* m_conditions;
};
