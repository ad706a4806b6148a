/*
 * Builds the form for a new rule, adds condition rows on demand and reads the fields back as a
 * FilingRule. addCondition() records each row in conditionRows, which both the tab order and
 * rule() walk through. accept() passes the result of rule() to RuleTerms::ruleProblem() and lets
 * the dialog close only when no problem comes back. The caller reads rule() again after
 * acceptance, while the dialog still exists.
 */
#include "browser/ui/FilingRuleDialog.h"

#include "ui/FormControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FilingRuleDialog::FilingRuleDialog(const QList<TNodeData>& folders, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilingRuleDialog"));
    setWindowTitle(QStringLiteral("Nowa reguła segregowania"));
    setAccessibleName(windowTitle());
    setFormFont(this);

    edNazwa = new QLineEdit(this);
    edNazwa->setObjectName(QStringLiteral("edNazwa"));
    edNazwa->setAccessibleName(QStringLiteral("Nazwa reguły"));
    edNazwa->setMaxLength(RuleTerms::MaxNameLength);
    cbFolder = new QComboBox(this);
    cbFolder->setObjectName(QStringLiteral("cbFolder"));
    cbFolder->setAccessibleName(QStringLiteral("Folder docelowy"));
    // The id travels as item data, so rule() does not have to find a folder by its name.
    for (const TNodeData& folder : folders)
        cbFolder->addItem(folder.plname, folder.directoryId);
    cbWlaczona = new QCheckBox(QStringLiteral("Reguła włą&czona"), this);
    cbWlaczona->setObjectName(QStringLiteral("cbWlaczona"));
    cbWlaczona->setChecked(true);
    btnDodajWarunek = new QPushButton(QStringLiteral("Dodaj &warunek"), this);
    btnDodajWarunek->setObjectName(QStringLiteral("btnDodajWarunek"));
    btnDodajWarunek->setAccessibleName(QStringLiteral("Dodaj warunek"));
    // Push buttons in a QDialog are auto-default; turned off here and on btnAnuluj, Enter is left
    // to btnOK.
    btnDodajWarunek->setAutoDefault(false);
    lbProblem = new QLabel(this);
    lbProblem->setObjectName(QStringLiteral("lbProblem"));
    lbProblem->setAccessibleName(QStringLiteral("Błąd w regule"));
    lbProblem->setWordWrap(true);
    lbProblem->setStyleSheet(QStringLiteral("color: #b00000"));
    lbProblem->hide();

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("&Nazwa reguły:"), this);
    nameLabel->setBuddy(edNazwa);
    form->addRow(nameLabel, edNazwa);
    auto* folderLabel = new QLabel(QStringLiteral("&Folder docelowy:"), this);
    folderLabel->setBuddy(cbFolder);
    form->addRow(folderLabel, cbFolder);
    // Holds just the condition rows, so that rows added later land between the heading and the
    // button below.
    m_conditions = new QVBoxLayout;
    auto* conditionsLabel = new QLabel(QStringLiteral("Warunki (wiadomość trafia do folderu, gdy je spełnia):"), this);
    conditionsLabel->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setAccessibleName(QStringLiteral("Dodaj regułę"));
    btnAnuluj = buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    btnAnuluj->setObjectName(QStringLiteral("btnAnuluj"));
    btnAnuluj->setAutoDefault(false);
    btnOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(conditionsLabel);
    layout->addLayout(m_conditions);
    auto* more = new QHBoxLayout;
    more->addWidget(btnDodajWarunek);
    more->addStretch(1);
    layout->addLayout(more);
    layout->addWidget(cbWlaczona);
    layout->addWidget(lbProblem);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // Connected to the override, so OK passes the check before the dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &FilingRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnDodajWarunek, &QPushButton::clicked, this, &FilingRuleDialog::addCondition);
    // Has to follow the creation of m_conditions and of every widget in the tab order, since
    // addCondition() uses them all.
    addCondition();
    // The first row leaves the focus alone, so typing starts with the name.
    edNazwa->setFocus();
    resize(520, sizeHint().height());
}

void FilingRuleDialog::addCondition()
{
    // Counted before the append, so numbering starts at 1: with two rows present the new widgets
    // are cbRodzaj3 and edWarunek3.
    const int number = int(conditionRows.size()) + 1;
    auto* type = new QComboBox(this);
    type->setObjectName(QStringLiteral("cbRodzaj%1").arg(number));
    type->setAccessibleName(QStringLiteral("Rodzaj warunku %1").arg(number));
    // The list shows the type's name and keeps the type itself as data, which is what rule()
    // stores.
    for (const QString& t : RuleTerms::conditionTypes())
        type->addItem(RuleTerms::typeName(t), t);
    type->setCurrentIndex(int(RuleTerms::conditionTypes().indexOf(QStringLiteral("subject"))));
    auto* text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("edWarunek%1").arg(number));
    text->setAccessibleName(QStringLiteral("Tekst warunku %1").arg(number));
    text->setMaxLength(RuleTerms::MaxConditionLength);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Warunek %1:").arg(number), this);
    label->setBuddy(type);
    row->addWidget(label);
    row->addWidget(type);
    row->addWidget(text, 1);
    m_conditions->addLayout(row);
    // Appended before the tab order is built, so that the loop below includes the new row.
    conditionRows.append({type, text});
    // The tab order follows the form from top to bottom, the new row before the button that made it.
    QList<QWidget*> order{edNazwa, cbFolder};
    for (const ConditionRow& r : std::as_const(conditionRows))
        order << r.type << r.text;
    order << btnDodajWarunek << cbWlaczona << btnOK << btnAnuluj;
    // setTabOrder() links two widgets at a time, so the whole chain is laid again for each new
    // row. One condition gives 8 widgets and 7 links, two give 10 and 9.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    if (number > 1) {
        // Widgets added to a shown dialog show on the next turn of the event loop; the focus
        // goes to the new row now.
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(type), static_cast<QWidget*>(text)})
            w->show();
        type->setFocus();
    }
}

// Reads the widgets anew at each call and keeps no copy. With no folder selected, both the id and
// the name come out empty.
FilingRule FilingRuleDialog::rule() const
{
    FilingRule rule;
    rule.name = edNazwa->text().trimmed();
    rule.enabled = cbWlaczona->isChecked();
    rule.directoryId = cbFolder->currentData().toString();
    rule.directoryName = cbFolder->currentText();
    for (const ConditionRow& row : conditionRows) {
        // Text made of spaces alone counts as blank: rows holding " faktura " and "   " give one
        // condition, "faktura".
        const QString text = row.text->text().trimmed();
        if (!text.isEmpty())
            rule.conditions.append({row.type->currentData().toString(), text});
    }
    return rule;
}

void FilingRuleDialog::accept()
{
    // An empty string means the rule is acceptable. Otherwise the text replaces the previous
    // problem and the fields stay as typed.
    const QString problem = RuleTerms::ruleProblem(rule());
    if (problem.isEmpty()) {
        QDialog::accept();
        return;
    }
    lbProblem->setText(problem);
    lbProblem->show();
}
