/*
 * Shows filing rules as table rows whose folder names can arrive separately, before or after the
 * rules. setRules() and setFolderNames() fill the two stores; data() reads them afresh on each
 * call, so no cell text is cached and a change only has to be signalled to the views. The folder
 * cell joins both stores through folderText(), which falls back on what the rule itself carries.
 */
#include "browser/FilingRulesModel.h"

FilingRulesModel::FilingRulesModel(QObject* parent) : QAbstractTableModel(parent) {}

void FilingRulesModel::setRules(const QList<FilingRule>& rules)
{
    beginResetModel();
    m_rules = rules;
    endResetModel();
}

void FilingRulesModel::setFolderNames(const QHash<QString, QString>& names)
{
    if (names == m_folderNames)
        return;
    m_folderNames = names;
    // With no rules the last row would be -1 and its index invalid, so nothing is signalled; the
    // stored names still serve the rules set later.
    if (!m_rules.isEmpty())
        Q_EMIT dataChanged(index(0, ColFolder), index(rowCount() - 1, ColFolder), {Qt::DisplayRole});
}

int FilingRulesModel::rowOf(const QString& ruleId) const
{
    for (int row = 0; row < m_rules.size(); ++row) {
        if (m_rules.at(row).ruleId == ruleId)
            return row;
    }
    return -1;
}

QString FilingRulesModel::folderText(const FilingRule& rule) const
{
    if (rule.directoryId.isEmpty())
        return QStringLiteral("(brak folderu)");
    // An id missing from the hash and one stored with an empty name both give an empty string
    // here, so both fall through to the rule's own name, then its label.
    const QString known = m_folderNames.value(rule.directoryId);
    if (!known.isEmpty())
        return known;
    return rule.directoryName.isEmpty() ? rule.directoryLabel : rule.directoryName;
}

int FilingRulesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rules.size());
}

int FilingRulesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FilingRulesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rules.size())
        return {};
    const FilingRule& r = m_rules.at(index.row());
    if (role == RuleIdRole)
        return r.ruleId;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ColName:
        return r.name;
    case ColEnabled:
        return r.enabled ? QStringLiteral("tak") : QStringLiteral("nie");
    case ColFolder:
        return folderText(r);
    case ColConditions:
        return RuleTerms::conditionsText(r.conditions);
    default:
        return {};
    }
}

QVariant FilingRulesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row numbers start at 1 for the user: row 0 reads 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case ColName:
        return QStringLiteral("Nazwa");
    case ColEnabled:
        return QStringLiteral("Włączona");
    case ColFolder:
        return QStringLiteral("Folder");
    case ColConditions:
        return QStringLiteral("Warunki");
    default:
        return {};
    }
}
