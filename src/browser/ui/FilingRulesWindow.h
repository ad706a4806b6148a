#pragma once

#include "browser/FilingRules.h"

#include <QDialog>
#include <QPointer>

class FilingRuleDialog;
class FilingRulesModel;
class FolderTreePanel;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class ServiceAccess;

// "Reguły segregowania": the filing rules of the mailbox chosen, in the order the service
// applies them, with their commands: Dodaj… (Insert), Usuń (Delete, asks first), Włącz/Wyłącz
// (Space), W górę and W dół (Ctrl+Up, Ctrl+Down), Zamknij (Escape). Each command is a service
// job; the window stays usable while it runs (the commands that change rules wait for it) and
// tells how it went in its status line. It follows the folder tree: the target folders offered
// and shown are the tree's, and a mailbox removed or added shows in the chooser at once (a
// removed mailbox's rules are gone with it).
class FilingRulesWindow : public QDialog
{
    Q_OBJECT
public:
    FilingRulesWindow(ServiceAccess& service, FolderTreePanel& tree, QWidget* parent = nullptr);
    ~FilingRulesWindow() override;

    // The window of parent, made and shown when it has none, else brought to the front.
    static FilingRulesWindow* showFor(ServiceAccess& service, FolderTreePanel& tree, QWidget* parent);

    // Chooses the mailbox (its identity) and lists its rules.
    void chooseMailbox(const QString& mailbox);
    FilingRules& rules() { return *m_rules; }
    // The add dialog while it is open.
    FilingRuleDialog* addDialog() const;

    QComboBox* cbSkrzynka = nullptr;
    QTableView* tvReguly = nullptr;
    QLabel* lbStan = nullptr;
    QPushButton* btnDodaj = nullptr;
    QPushButton* btnUsun = nullptr;
    QPushButton* btnWlacz = nullptr;
    QPushButton* btnWGore = nullptr;
    QPushButton* btnWDol = nullptr;
    QPushButton* btnZamknij = nullptr;

    void btnDodajClick();
    void btnUsunClick();
    void btnWlaczClick();
    void moveClick(int step);

private:
    void buildControls();
    void connectControls();
    // The mailboxes changed (the tree was rebuilt, or one was removed): the chooser follows.
    void mailboxesChanged();
    void mailboxChosen();
    void rulesArrived();
    void commandEnded(FilingRules::Outcome outcome, const QString& text);
    void updateButtons();
    void updateFolderNames();
    // The rule of the table's current row, or nullptr.
    const FilingRule* currentRule() const;
    void selectRule(const QString& ruleId);
    void report(const QString& problem);
    void setStatus(const QString& text, bool error);

    FolderTreePanel& m_tree;
    FilingRules* m_rules;
    FilingRulesModel* m_model;
    QPointer<FilingRuleDialog> m_addDialog;
    QString m_keepRuleId; // the rule to stay on when the list is replaced
    QString m_addedName;  // the rule just added, to go to once it is listed
};
