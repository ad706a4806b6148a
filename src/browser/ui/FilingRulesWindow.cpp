/*
 * Shows the filing rules of one mailbox and sends the user's changes to the service through
 * FilingRules. A button slot starts a command and reports a refusal to start at once; the outcome
 * comes later through rulesArrived(), which refills the table, and commandEnded(), which writes
 * the status. m_keepRuleId and m_addedName carry the wanted selection from the slot to
 * rulesArrived(). commandEnded() clears them, so they count only if the list arrives first.
 * Mailboxes are remembered by uid and rules by id, because positions shift when either list
 * changes.
 */
#include "browser/ui/FilingRulesWindow.h"

#include "browser/FilingRulesModel.h"
#include "browser/FolderTreeModel.h"
#include "browser/ui/FilingRuleDialog.h"
#include "browser/ui/FolderTreePanel.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "ui/FormControls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace {

// Without auto-default, Enter elsewhere in the dialog does not press one of these buttons. The
// spoken name is separate because the captions contain mnemonics and may be shortened.
QPushButton* commandButton(QWidget* parent, const char* name, const QString& caption, const QString& spoken)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(spoken);
    button->setAutoDefault(false);
    return button;
}

// WidgetShortcut limits the key to the moments when the widget itself has the focus, so Space or
// Delete keep their usual meaning in the other controls.
void addShortcut(QWidget* on, const QKeySequence& keys, QPushButton* button)
{
    auto* shortcut = new QShortcut(keys, on);
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        // Going through the button gives the key the same slot and the same conditions as a click;
        // updateButtons() sets the enabled state for both.
        if (button->isEnabled())
            button->click();
    });
}

} // namespace

FilingRulesWindow::FilingRulesWindow(ServiceAccess& service, FolderTreePanel& tree, QWidget* parent)
    : QDialog(parent), m_tree(tree), m_rules(new FilingRules(service, this)), m_model(new FilingRulesModel(this))
{
    setObjectName(QStringLiteral("FilingRulesWindow"));
    setWindowTitle(QStringLiteral("Reguły segregowania"));
    setAccessibleName(windowTitle());
    setFormFont(this);
    // The order matters: connectControls() needs the widgets and the table's selection model, and
    // mailboxesChanged() then fills the list and loads the rules of the first mailbox.
    buildControls();
    connectControls();
    mailboxesChanged();
    resize(820, 420);
}

FilingRulesWindow::~FilingRulesWindow() = default;

FilingRuleDialog* FilingRulesWindow::addDialog() const
{
    return m_addDialog;
}

FilingRulesWindow* FilingRulesWindow::showFor(ServiceAccess& service, FolderTreePanel& tree, QWidget* parent)
{
    // One window per parent: an open one is brought to the front, and the service and tree passed
    // in are then not used. Without a parent each call makes a new window.
    auto* window = parent ? parent->findChild<FilingRulesWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window) {
        window = new FilingRulesWindow(service, tree, parent);
        // A closed window is deleted, so the search above does not bring back an old one with
        // outdated contents.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void FilingRulesWindow::buildControls()
{
    cbSkrzynka = new QComboBox(this);
    cbSkrzynka->setObjectName(QStringLiteral("cbSkrzynka"));
    cbSkrzynka->setAccessibleName(QStringLiteral("Skrzynka"));
    auto* mailboxLabel = new QLabel(QStringLiteral("&Skrzynka:"), this);
    mailboxLabel->setBuddy(cbSkrzynka);

    tvReguly = new QTableView(this);
    tvReguly->setObjectName(QStringLiteral("tvReguly"));
    tvReguly->setAccessibleName(QStringLiteral("Reguły segregowania"));
    // Sets up the selection model that connectControls() connects to; a later setModel() would
    // replace it and leave that connection on the old one.
    tvReguly->setModel(m_model);
    tvReguly->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvReguly->setSelectionMode(QAbstractItemView::SingleSelection);
    tvReguly->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvReguly->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    tvReguly->horizontalHeader()->setStretchLastSection(true);
    tvReguly->setColumnWidth(FilingRulesModel::ColName, 200);
    tvReguly->setColumnWidth(FilingRulesModel::ColEnabled, 80);
    tvReguly->setColumnWidth(FilingRulesModel::ColFolder, 160);
    auto* rulesLabel = new QLabel(QStringLiteral("&Reguły (w kolejności stosowania):"), this);
    rulesLabel->setBuddy(tvReguly);

    lbStan = new QLabel(this);
    lbStan->setObjectName(QStringLiteral("lbStan"));
    lbStan->setAccessibleName(QStringLiteral("Stan"));
    lbStan->setWordWrap(true);
    lbStan->setTextInteractionFlags(Qt::TextSelectableByMouse);

    btnDodaj = commandButton(this, "btnDodaj", QStringLiteral("&Dodaj…"), QStringLiteral("Dodaj regułę"));
    btnUsun = commandButton(this, "btnUsun", QStringLiteral("&Usuń"), QStringLiteral("Usuń regułę"));
    btnWlacz = commandButton(this, "btnWlacz", QStringLiteral("Włą&cz"), QStringLiteral("Włącz lub wyłącz regułę"));
    btnWGore = commandButton(this, "btnWGore", QStringLiteral("W &górę"), QStringLiteral("Przenieś regułę w górę"));
    btnWDol = commandButton(this, "btnWDol", QStringLiteral("&W dół"), QStringLiteral("Przenieś regułę w dół"));
    btnZamknij = commandButton(this, "btnZamknij", QStringLiteral("&Zamknij"), QStringLiteral("Zamknij okno"));

    auto* top = new QHBoxLayout;
    top->addWidget(mailboxLabel);
    top->addWidget(cbSkrzynka, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnDodaj, btnUsun, btnWlacz, btnWGore, btnWDol})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnZamknij);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(rulesLabel);
    layout->addWidget(tvReguly, 1);
    layout->addWidget(lbStan);
    layout->addLayout(buttons);
}

void FilingRulesWindow::connectControls()
{
    // Also fires when code changes the index, which chooseMailbox() uses and mailboxesChanged()
    // suppresses.
    connect(cbSkrzynka, &QComboBox::currentIndexChanged, this, &FilingRulesWindow::mailboxChosen);
    connect(m_rules, &FilingRules::rulesChanged, this, &FilingRulesWindow::rulesArrived);
    connect(m_rules, &FilingRules::finished, this, &FilingRulesWindow::commandEnded);
    connect(tvReguly->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FilingRulesWindow::updateButtons);
    connect(&m_tree, &FolderTreePanel::foldersRefreshed, this, &FilingRulesWindow::mailboxesChanged);
    connect(&m_tree, &FolderTreePanel::mailboxRemoved, this, &FilingRulesWindow::mailboxesChanged);
    connect(btnDodaj, &QPushButton::clicked, this, &FilingRulesWindow::btnDodajClick);
    connect(btnUsun, &QPushButton::clicked, this, &FilingRulesWindow::btnUsunClick);
    connect(btnWlacz, &QPushButton::clicked, this, &FilingRulesWindow::btnWlaczClick);
    connect(btnWGore, &QPushButton::clicked, this, [this] { moveClick(-1); });
    connect(btnWDol, &QPushButton::clicked, this, [this] { moveClick(1); });
    connect(btnZamknij, &QPushButton::clicked, this, &QDialog::close);
    addShortcut(tvReguly, QKeySequence(Qt::Key_Insert), btnDodaj);
    addShortcut(tvReguly, QKeySequence(Qt::Key_Delete), btnUsun);
    addShortcut(tvReguly, QKeySequence(Qt::Key_Space), btnWlacz);
    addShortcut(tvReguly, QKeySequence(Qt::CTRL | Qt::Key_Up), btnWGore);
    addShortcut(tvReguly, QKeySequence(Qt::CTRL | Qt::Key_Down), btnWDol);
}

void FilingRulesWindow::mailboxesChanged()
{
    // The uid, not the index: when the first of three mailboxes goes while the third is chosen,
    // findData() finds it again at index 1 instead of 2.
    const QString chosen = cbSkrzynka->currentData().toString();
    {
        // Clearing and refilling change the current index several times. Unblocked, each change
        // would run mailboxChosen() and reload rules for a mailbox nobody chose.
        const QSignalBlocker quiet(cbSkrzynka);
        cbSkrzynka->clear();
        for (int mbox_idx = 0; mbox_idx < mboxes.size(); ++mbox_idx)
            cbSkrzynka->addItem(mboxes.at(mbox_idx).name, mailboxUid(mbox_idx));
        const int at = cbSkrzynka->findData(chosen);
        // A mailbox that is gone gives way to the first one, and an empty list to no selection.
        cbSkrzynka->setCurrentIndex(at >= 0 ? at : (cbSkrzynka->count() > 0 ? 0 : -1));
    }
    updateFolderNames();
    // The blocked signal is made up for here, but only when the mailbox is a different one; a mere
    // refresh of the folders does not reload the rules.
    if (cbSkrzynka->currentData().toString() != m_rules->mailbox())
        mailboxChosen();
}

// Setting the index it already has would emit nothing, so mailboxChosen() is called directly and
// the rules are reloaded. An unknown mailbox is ignored.
void FilingRulesWindow::chooseMailbox(const QString& mailbox)
{
    const int at = cbSkrzynka->findData(mailbox);
    if (at >= 0 && at != cbSkrzynka->currentIndex())
        cbSkrzynka->setCurrentIndex(at); // mailboxChosen follows
    else if (at >= 0)
        mailboxChosen();
}

void FilingRulesWindow::mailboxChosen()
{
    if (m_addDialog)
        m_addDialog->reject(); // its folders are another mailbox's
    // Comes before updateFolderNames(), which asks m_rules for the mailbox.
    m_rules->setMailbox(cbSkrzynka->currentData().toString());
    updateFolderNames();
    setStatus(QString(), false);
    if (!m_rules->mailbox().isEmpty())
        report(m_rules->reload());
    // Last, so that a reload under way replaces the cleared status with the loading text.
    updateButtons();
}

// Maps folder ids to names for the table, as a rule's target is known by its id. The uid is turned
// into an index at each call because the index can change.
void FilingRulesWindow::updateFolderNames()
{
    QHash<QString, QString> names;
    for (const TNodeData& folder : m_tree.model().foldersOf(indexOfMailbox(m_rules->mailbox()))) {
        if (!folder.directoryId.isEmpty())
            names.insert(folder.directoryId, folder.plname);
    }
    m_model->setFolderNames(names);
}

void FilingRulesWindow::rulesArrived()
{
    // The table stays on the rule the command was about, else on the one it was on.
    QString keep = std::exchange(m_keepRuleId, QString());
    const QModelIndex current = tvReguly->currentIndex();
    if (keep.isEmpty() && current.isValid())
        keep = m_model->rule(current.row()).ruleId;
    // Remembered as a flag because the name is needed twice: to find the rule now and to move the
    // focus at the end.
    const bool added = !m_addedName.isEmpty();
    if (added) {
        // The service gives a new rule's id only with the list: the last rule of that name is it.
        for (const FilingRule& r : m_rules->rules()) {
            // No break, so the last match wins: if rules with ids 3 and 9 in that order share the
            // name, 9 is kept.
            if (r.name == m_addedName)
                keep = r.ruleId;
        }
    }
    // The rule to keep has been settled by now; the old rows, from which the current id was read,
    // are gone after this.
    m_model->setRules(m_rules->rules());
    selectRule(keep);
    updateButtons();
    if (added)
        tvReguly->setFocus(Qt::OtherFocusReason); // on the new rule, for what the user does next
}

void FilingRulesWindow::commandEnded(FilingRules::Outcome outcome, const QString& text)
{
    // Cleared for every outcome, so that a refused or cancelled command does not steer the
    // selection when some later list arrives.
    m_addedName.clear();
    m_keepRuleId.clear();
    switch (outcome) {
    case FilingRules::Outcome::Done:
        // Without a text of its own, success shows the number of rules, such as "Reguł: 4."
        setStatus(text.isEmpty() ? QStringLiteral("Reguł: %1.").arg(m_rules->rules().size()) : text, false);
        break;
    case FilingRules::Outcome::Refused:
        setStatus(QStringLiteral("Usługa odmówiła: ") + text, true);
        break;
    case FilingRules::Outcome::Failed:
        setStatus(QStringLiteral("Błąd: ") + text, true);
        break;
    // The status line keeps what it said before.
    case FilingRules::Outcome::Cancelled:
        break;
    }
    updateButtons();
}

void FilingRulesWindow::btnDodajClick()
{
    // One command at a time, and a rule needs a mailbox to belong to.
    if (m_rules->isRunning() || m_rules->mailbox().isEmpty())
        return;
    QList<TNodeData> targets;
    for (const TNodeData& folder : m_tree.model().foldersOf(indexOfMailbox(m_rules->mailbox()))) {
        // A rule files by directoryId, so a folder without one cannot be a target.
        if (folder.isUserFolder() && !folder.directoryId.isEmpty())
            targets.append(folder);
    }
    if (targets.isEmpty()) {
        setStatus(QStringLiteral("Ta skrzynka nie ma własnych folderów. Utwórz folder w drzewie folderów "
                                 "(menu podręczne: Nowy folder…), potem dodaj regułę."),
                  true);
        return;
    }
    auto* dialog = new FilingRuleDialog(targets, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_addDialog = dialog;
    // The dialog does not block, so the mailbox may change before OK. The folder ids offered
    // belong to this one, and a rule for another is dropped.
    const QString mailbox = m_rules->mailbox();
    connect(dialog, &QDialog::accepted, this, [this, dialog, mailbox] {
        if (m_rules->mailbox() != mailbox)
            return;
        const FilingRule rule = dialog->rule();
        const QString problem = m_rules->add(rule);
        // An empty problem means the command was started. Only then is there a new rule for
        // rulesArrived() to look for.
        if (problem.isEmpty())
            m_addedName = rule.name;
        report(problem);
        updateButtons();
    });
    dialog->open();
}

void FilingRulesWindow::btnUsunClick()
{
    const FilingRule* rule = currentRule();
    if (!rule || m_rules->isRunning())
        return;
    // A copy, because the question below runs an event loop in which the list, and with it the
    // rule pointed to, may change.
    const QString id = rule->ruleId;
    if (MojDBox(QStringLiteral("Usunąć regułę „%1”?").arg(rule->name), QStringLiteral("Potwierdzenie"), mtConfirmation,
                {mbYes, mbNo}, mbNo) != mrYes)
        return;
    // Looked up after the question, for the same reason. With rows 0 to 3, removing row 1 keeps
    // the rule of row 2, removing row 3 also keeps that of row 2, and removing the only rule keeps
    // none.
    const int row = m_model->rowOf(id);
    // After the removal the table stays where the rule was.
    m_keepRuleId = row + 1 < m_model->rowCount() ? m_model->rule(row + 1).ruleId
                   : row > 0                     ? m_model->rule(row - 1).ruleId
                                                 : QString();
    report(m_rules->remove({id}));
    updateButtons();
}

void FilingRulesWindow::btnWlaczClick()
{
    const FilingRule* rule = currentRule();
    if (!rule || m_rules->isRunning())
        return;
    m_keepRuleId = rule->ruleId;
    // Sends the opposite of the present state, which is why one button serves both directions and
    // updateButtons() changes its caption.
    report(m_rules->setEnabled(rule->ruleId, !rule->enabled));
    updateButtons();
}

// step is -1 for up and 1 for down. The ends of the list are not checked here: updateButtons()
// disables the button that would lead past them. Keeping the id makes the selection travel with
// the rule.
void FilingRulesWindow::moveClick(int step)
{
    const FilingRule* rule = currentRule();
    if (!rule || m_rules->isRunning())
        return;
    m_keepRuleId = rule->ruleId;
    report(m_rules->move(rule->ruleId, step));
    updateButtons();
}

const FilingRule* FilingRulesWindow::currentRule() const
{
    const QModelIndex current = tvReguly->currentIndex();
    if (!current.isValid())
        return nullptr;
    // Goes from the row to the id and from there to m_rules, since the table can still show the
    // previous list. The result points to a rule of m_rules and may be null, so callers test it.
    return m_rules->rule(m_model->rule(current.row()).ruleId);
}

void FilingRulesWindow::selectRule(const QString& ruleId)
{
    // An empty or unknown id falls back to the first row; an empty table is left without a current
    // row.
    int row = ruleId.isEmpty() ? -1 : m_model->rowOf(ruleId);
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    if (row >= 0)
        tvReguly->setCurrentIndex(m_model->index(row, FilingRulesModel::ColName));
}

void FilingRulesWindow::updateButtons()
{
    const bool free = !m_rules->isRunning() && !m_rules->mailbox().isEmpty();
    const FilingRule* rule = currentRule();
    // Without a rule the row is -1, which fails the test for moving up. Moving down has to test
    // rule as well, since -1 + 1 is below the count of any filled table. Of three rows, row 0 can
    // only go down and row 2 only up.
    const int row = rule ? m_model->rowOf(rule->ruleId) : -1;
    btnDodaj->setEnabled(free);
    btnUsun->setEnabled(free && rule);
    btnWlacz->setEnabled(free && rule);
    btnWlacz->setText(rule && rule->enabled ? QStringLiteral("Wyłą&cz") : QStringLiteral("Włą&cz"));
    btnWGore->setEnabled(free && row > 0);
    btnWDol->setEnabled(free && rule && row + 1 < m_model->rowCount());
    // Written only while a command runs; otherwise the text left by commandEnded() or report()
    // stays.
    if (m_rules->isRunning() && m_rules->command() == FilingRules::Command::List)
        setStatus(QStringLiteral("Wczytywanie reguł…"), false);
    else if (m_rules->isRunning())
        setStatus(QStringLiteral("Zapisywanie zmiany…"), false);
}

// The commands return an empty string when they have started, and the status is then left alone.
void FilingRulesWindow::report(const QString& problem)
{
    if (!problem.isEmpty())
        setStatus(problem, true);
}

void FilingRulesWindow::setStatus(const QString& text, bool error)
{
    lbStan->setText(text);
    // The empty style sheet takes the red of an earlier error away again.
    lbStan->setStyleSheet(error ? QStringLiteral("color: #b00000") : QString());
}
