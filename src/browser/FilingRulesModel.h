#pragma once

#include "browser/FilingRules.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The filing rules of a mailbox as a table, one row per rule in execution order: its name,
// whether it is on, its target folder (the name the folder tree shows when it knows the folder,
// else the service's) and its conditions in one line.
class FilingRulesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ColName,
        ColEnabled,
        ColFolder,
        ColConditions,
        ColumnCount
    };
    // The rule's id, on every cell of its row.
    static constexpr int RuleIdRole = Qt::UserRole + 1;

    explicit FilingRulesModel(QObject* parent = nullptr);

    // Replaces the rows in one reset.
    void setRules(const QList<FilingRule>& rules);
    // The folder names the tree shows, by the folders' ids; the rows are shown with them.
    void setFolderNames(const QHash<QString, QString>& names);
    const FilingRule& rule(int row) const { return m_rules.at(row); }
    // The row of the rule with that id; -1 when none has it.
    int rowOf(const QString& ruleId) const;
    // The folder column's text for a rule.
    QString folderText(const FilingRule& rule) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<FilingRule> m_rules;
    QHash<QString, QString> m_folderNames;
};
