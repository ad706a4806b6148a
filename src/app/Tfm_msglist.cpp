/*
 * Runs the main window: the folder tree, the message grid and the reading pane, with the menu and
 * the toolbar. The constructor builds the controls, connects them, then opens the store and loads
 * the configuration; a failure there sets m_startupFailed, which later steps check. The first show
 * restores the splitters and starts the clock query, and the tree is built once the clock has
 * settled. A folder chosen in the tree opens in the message list, whose current row is shown in
 * the reading pane. Controllers for filing, forwarding and sending share one service object and
 * ask for a new tree when folders change.
 */
#include "app/Tfm_msglist.h"

#include "app/Application.h"
#include "app/TFormAbout.h"
#include "app/TfrmSplash.h"
#include "browser/DesktopNotifier.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "browser/ui/AttachmentListView.h"
#include "browser/ui/BackgroundChecks.h"
#include "browser/ui/FilingRulesWindow.h"
#include "browser/ui/FolderTreePanel.h"
#include "browser/ui/MessageActions.h"
#include "browser/ui/MessageFilingActions.h"
#include "browser/ui/MessageGridView.h"
#include "browser/ui/ReadingPane.h"
#include "browser/ui/SearchDialog.h"
#include "browser/ui/ServiceWarningNotice.h"
#include "browser/ui/WorkProgress.h"
#include "forwarding/ui/ForwardingController.h"
#include "forwarding/ui/Tfm_mailcfg.h"
#include "mailboxes/ui/TForm1.h"
#include "mailboxes/ui/Tfm_mblist1.h"
#include "mailboxes/ui/WelcomeFlow.h"
#include "sending/SentLetterWatch.h"
#include "sending/ui/SendingController.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/Dialogs.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"
#include "ui/UrlOpener.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

namespace {
// Thickness of the handle between the top panel and the reading pane; every split of Splitter1's
// height has to take it off.
constexpr int kSplitter1Height = 3;

// A splitter that tells when it has laid out its panels after a resize.
class ResizeAwareSplitter : public QSplitter
{
public:
    ResizeAwareSplitter(Qt::Orientation orientation, std::function<void()> resized)
        : QSplitter(orientation), m_resized(std::move(resized))
    {
    }

protected:
    // The callback may call setSizes: that moves the panels inside the splitter but does not
    // resize the splitter itself, so it does not lead back here.
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class goes first, because the callback reads the panel sizes that this call
        // sets.
        QSplitter::resizeEvent(event);
        m_resized();
    }

private:
    std::function<void()> m_resized;
};

// Panel sizes that go with the design size of 1092 by 452; they hold until a saved layout is
// restored.
constexpr int kDesignTopHeight = 250;
constexpr int kDesignFolderWidth = 256;
} // namespace

// Returns the height the top panel may have so that the reading pane keeps its minimum. Suppose
// that minimum were 100: with a client height of 500 and a handle of 3 the limit is 397, so a top
// of 450 is cut to 397 and a top of 250 stays.
int SplitterRules::fixedTopHeight(int clientHeight, int splitterHeight, int topHeight)
{
    int a = clientHeight - splitterHeight - ReadingPaneMin;
    // In a very low window nothing is left for the top panel; the limit becomes 0 and the result
    // TopPanelMin, so the top panel's minimum wins over the pane's.
    if (a < 0)
        a = 0;
    // TopPanelMin applies only when the height has to be cut; a height that fits is returned as it
    // is, even a smaller one.
    if (a < topHeight)
        return qMax(a, TopPanelMin);
    return topHeight;
}

bool SplitterRules::canResize(int clientHeight, int splitterHeight, int newSize)
{
    // The same limit as in fixedTopHeight, and a size exactly on it is accepted. The lower bound
    // of the top panel is not looked at here.
    return clientHeight - splitterHeight - ReadingPaneMin >= newSize;
}

Tfm_msglist::Tfm_msglist(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Skrytex"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/skrytex.png")));
    setMinimumSize(700, 400);
    // Kept as a member because a first start derives its size from it and FormClose falls back on
    // it.
    m_designSize = QSize(1092, 452);
    resize(m_designSize);
    // The list and the reader refer to the service, and the panels made in buildControls refer to
    // all three, so these objects have to exist first.
    m_service = new ServiceAccess(this);
    m_messageList = new MessageList(*m_service, this);
    m_reader = new MessageReader(*m_service, this);
    buildControls();
    connectPanels();
    // F6 and Shift+F6 move between the tree, the grid, the reading pane and the attachments.
    auto* nextPane = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(nextPane, &QShortcut::activated, this, [this] { movePaneFocus(1); });
    auto* previousPane = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previousPane, &QShortcut::activated, this, [this] { movePaneFocus(-1); });
    // The first callback tells whether the splash window exists at that moment, the second
    // rebuilds the tree from scratch.
    m_welcome = new WelcomeFlow(
        this, [] { return frmSplash != nullptr; }, [this] { refresh_folders(false); });
    // Can set m_startupFailed. The background checks are then not started, as they would run
    // without an open store or a loaded configuration.
    FormCreate();
    if (!m_startupFailed)
        m_checks->start();
}

Tfm_msglist::~Tfm_msglist()
{
    // A forward still running holds the message list's command gate: it goes before the list
    // does (children are deleted in the order they were made, the list first).
    delete m_forwarding;
    m_forwarding = nullptr;
}

// Nests the panels: Splitter2 holds the tree beside the list, and Splitter1 stacks that pair above
// the reading pane. Members such as TreeView1 and sg1 are only shortcuts to controls inside the
// panels.
void Tfm_msglist::buildControls()
{
    buildMenu();

    m_treePanel = new FolderTreePanel(*m_service);
    m_treePanel->setCapacityFetching(true);
    pl_folders = m_treePanel;
    pl_folders->setObjectName(QStringLiteral("pl_folders"));
    pl_folders->setMinimumWidth(180);
    TreeView1 = m_treePanel->TreeView1;

    pl_msglist = new QWidget;
    pl_msglist->setObjectName(QStringLiteral("pl_msglist"));
    pl_msglist->setMinimumWidth(360);
    auto* listLayout = new QVBoxLayout(pl_msglist);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // Comes after pl_msglist, which becomes the parent of the toolbar.
    buildToolBar();
    listLayout->addWidget(ToolBar1);
    m_gridView = new MessageGridView(*m_messageList, pl_msglist);
    sg1 = m_gridView->sg1;
    listLayout->addWidget(m_gridView);

    Splitter2 = new QSplitter(Qt::Horizontal);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(pl_folders);
    Splitter2->addWidget(pl_msglist);
    // With factor 0 the tree keeps its width when the window is resized, and the list takes up the
    // whole change.
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);

    pl_topbk = new QWidget;
    pl_topbk->setObjectName(QStringLiteral("pl_topbk"));
    auto* topLayout = new QHBoxLayout(pl_topbk);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(Splitter2);

    pl_msg = buildReadingPane();

    Splitter1 = new ResizeAwareSplitter(Qt::Vertical, [this] { FormResize(); });
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitter1Height);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setOpaqueResize(true);
    Splitter1->addWidget(pl_topbk);
    Splitter1->addWidget(pl_msg);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The signal comes after the handle has moved, so a position that is too low is put right
    // afterwards, not prevented. pos is the upper edge of the handle and therefore equals the new
    // height of the top panel.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this](int pos, int) {
        int newSize = pos;
        bool accept = true;
        Splitter1CanResize(newSize, accept);
        if (!accept) {
            // The largest height that leaves the pane its minimum, but at least TopPanelMin: the
            // same result fixedTopHeight gives for a height that is too large.
            const int allowed = qMax(Splitter1->height() - kSplitter1Height - SplitterRules::ReadingPaneMin,
                                     SplitterRules::TopPanelMin);
            Splitter1->setSizes({allowed, Splitter1->height() - allowed - kSplitter1Height});
        }
    });
    setCentralWidget(Splitter1);
    // The sums are those of the design size. They leave out the handles, as the splitter spreads a
    // small difference over its panels by itself.
    Splitter1->setSizes({kDesignTopHeight, 452 - kDesignTopHeight});
    Splitter2->setSizes({kDesignFolderWidth, 1092 - kDesignFolderWidth});
}

void Tfm_msglist::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Mnemonics: Alt+U opens the settings, its items by their underlined letters.
    Ustawienia1 = MainMenu1->addMenu(QStringLiteral("&Ustawienia"));
    Ustawienia1->setObjectName(QStringLiteral("Ustawienia1"));
    Skrzynkiedorcze1 =
        Ustawienia1->addAction(QStringLiteral("&Skrzynki e-doręczeń"), this, &Tfm_msglist::Skrzynkiedorcze1Click);
    Serwerpocztyemail1 =
        Ustawienia1->addAction(QStringLiteral("Serwer &poczty email"), this, &Tfm_msglist::Serwerpocztyemail1Click);
    Ustawienia1
        ->addAction(QStringLiteral("&Reguły segregowania…"), this,
                    [this] { FilingRulesWindow::showFor(*m_service, *m_treePanel, this); })
        ->setObjectName(QStringLiteral("Regulysegregowania1"));
    // Kept because BackgroundChecks is given this separator together with the menu in
    // connectPanels.
    N1 = Ustawienia1->addSeparator();
    oprogramie1 = Ustawienia1->addAction(QStringLiteral("&O programie..."), this, &Tfm_msglist::oprogramie1Click);
    Pomoc = MainMenu1->addAction(QStringLiteral("Pomo&c"), this, &Tfm_msglist::PomocClick);
    // Created without a text: FormCreate fills in the publisher's address and moves the item to
    // the right end of the menu bar.
    miInfo = MainMenu1->addAction(QString(), this, &Tfm_msglist::miInfoClick);
    Skrzynkiedorcze1->setObjectName(QStringLiteral("Skrzynkiedorcze1"));
    Serwerpocztyemail1->setObjectName(QStringLiteral("Serwerpocztyemail1"));
    oprogramie1->setObjectName(QStringLiteral("oprogramie1"));
    Pomoc->setObjectName(QStringLiteral("Pomoc"));
    miInfo->setObjectName(QStringLiteral("miInfo"));
}

void Tfm_msglist::buildToolBar()
{
    ToolBar1 = new QToolBar(pl_msglist);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(32, 32));
    // Every command has a shortcut, shown in its hint after the command's name.
    const auto add = [this](const char* name, const char* image, const QString& hint, const QKeySequence& keys) {
        // The hint names the command and its keys.
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(38, 38);
        b->setIconSize(QSize(32, 32));
        b->setIcon(QIcon(QStringLiteral(":/toolbar/") + QString::fromLatin1(image)));
        // The shortcut belongs to the button itself, so the command needs no menu item to be
        // reached by keyboard.
        b->setShortcut(keys);
        const QString shown = keys.toString(QKeySequence::NativeText);
        b->setToolTip(hint + QStringLiteral(" (") + shown + QLatin1Char(')'));
        // Assistive tools read the command's name alone, without the keys that the hint adds.
        b->setAccessibleName(hint);
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
        return b;
    };
    btn_refresh = add("btn_refresh", "Synchronize", QStringLiteral("Odśwież listę wiadomości"), Qt::Key_F5);
    btn_forwardsel = add("btn_forwardsel", "forward2", QStringLiteral("Przekaż zaznaczone wiadomości"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    btn_odbierzsel = add("btn_odbierzsel", "Download From Cloud", QStringLiteral("Odbierz zaznaczone wiadomości"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    btn_movesel = add("btn_movesel", "Folder Tree", QStringLiteral("Przenieś zaznaczone wiadomości do folderu"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    btn_deletesel = add("btn_deletesel", "Trash", QStringLiteral("Przenieś do kosza"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    btn_contacts =
        add("btn_contacts", "Team", QStringLiteral("Książka adresowa"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    btn_newletter =
        add("btn_newletter", "New letter", QStringLiteral("Nowa wiadomość"), QKeySequence(Qt::CTRL | Qt::Key_N));
    // Only this button is connected here. The receivers of the others are made later, in
    // connectPanels and connectSending.
    connect(btn_refresh, &QToolButton::clicked, this, &Tfm_msglist::btn_refreshClick);
}

QWidget* Tfm_msglist::buildReadingPane()
{
    // Made without a parent; it gets one when buildControls adds it to Splitter1. The members set
    // below point into this pane and are valid only as long as it lives.
    m_readingPane = new ReadingPane(*m_messageList, *m_reader);
    m_readingPane->setObjectName(QStringLiteral("pl_msg"));
    Panel2 = m_readingPane->Panel2;
    el_temat = m_readingPane->el_temat;
    el_od = m_readingPane->el_od;
    el_do = m_readingPane->el_do;
    Memo1 = m_readingPane->Memo1;
    ListView1 = m_readingPane->ListView1;
    return m_readingPane;
}

// Joins the panels and creates the controllers. The order matters: forwarding, filing and sending
// use m_actions or its menu, and the search menu item needs the menu that connectSending makes.
void Tfm_msglist::connectPanels()
{
    connect(m_service, &ServiceAccess::memoLine, m_readingPane, &ReadingPane::appendMemoLine);
    // This is how a folder gets from the tree to the grid: the list loads it and then reports
    // through the signals connected below.
    connect(m_treePanel, &FolderTreePanel::folderActivated, this,
            [this](int mbox_idx, const TNodeData& folder) { m_messageList->openFolder(mbox_idx, folder); });
    // The list chose the current row of a folder it opened itself: the pane is told, as no
    // click did.
    connect(m_messageList, &MessageList::folderOpened, m_readingPane,
            [this] { m_readingPane->onselected_msglst_row(m_messageList->currentRow()); });
    connect(m_messageList, &MessageList::loadFailed, this, [](const QString& text) { Application::reportError(text); });
    connect(m_readingPane, &ReadingPane::fetchFailed, this,
            [](const QString& text) { Application::reportError(text); });
    connect(m_gridView, &MessageGridView::rowSelected, m_readingPane, &ReadingPane::onselected_msglst_row);
    connect(m_gridView, &MessageGridView::rowActivated, m_readingPane, [this] { m_readingPane->sg1DblClick(); });
    connect(m_readingPane, &ReadingPane::foldersChanged, this, [this] { refresh_folders(true); });
    connect(btn_odbierzsel, &QToolButton::clicked, m_readingPane, &ReadingPane::btn_odbierzselClick);
    // A receive's progress, with its Cancel, below the grid.
    WorkProgress& work = m_gridView->work();
    // The first report of a receive opens the progress display and hands it the way to cancel;
    // later reports only advance it. The display is also the context of the connection, so the
    // captured reference is not used after it is gone.
    connect(m_reader, &MessageReader::receiveProgress, &work, [this, &work](int done, int total) {
        if (!work.running())
            work.begin(QStringLiteral("Odbieranie wiadomości"), [this] { m_reader->cancelReceive(); });
        work.advance(done, total);
    });
    connect(m_reader, &MessageReader::receiveFinished, &work, &WorkProgress::end);

    // The folder list is asked for through a call rather than handed over once, because the tree
    // can be rebuilt while the actions live on.
    m_actions = new MessageActions(
        *m_gridView, *m_service, [this] { return m_treePanel->folderlist(); }, this);
    connect(m_actions, &MessageActions::receiveRequested, m_readingPane, &ReadingPane::Pobierz1Click);
    connect(m_actions, &MessageActions::foldersChanged, this, [this] { refresh_folders(true); });
    connect(btn_movesel, &QToolButton::clicked, m_actions, &MessageActions::btn_moveselClick);
    connect(btn_deletesel, &QToolButton::clicked, m_actions, &MessageActions::btn_deleteselClick);

    m_forwarding = new ForwardingController(*m_gridView, *m_service, this);
    connect(btn_forwardsel, &QToolButton::clicked, m_forwarding, &ForwardingController::btn_forwardselClick);
    connect(btn_contacts, &QToolButton::clicked, m_forwarding, &ForwardingController::btn_contactsClick);
    connect(m_actions->Przekanaemail1, &QAction::triggered, m_forwarding, &ForwardingController::Przekanaemail1Click);
    connect(m_actions->Pokahistoreprzekierowa1, &QAction::triggered, m_forwarding,
            &ForwardingController::Pokahistorprzekierowa1Click);

    // The tree uses the message list's command gate, the same one that the refresh button and the
    // mailbox window ask before they act.
    m_treePanel->setCommandGate(&m_messageList->commandGate());
    m_checks = new BackgroundChecks(*m_service, *m_treePanel, Ustawienia1, N1, this);
    // Opens the editor for the mailbox at this position. Only an accepted editor updates the list
    // and the pane; a cancelled one leaves them as they are.
    m_treePanel->mailboxEditor = [this](int indexno) {
        TForm1 editor(this);
        editor.indexno = indexno;
        if (editor.exec() == QDialog::Accepted)
            mailboxesChanged();
    };
    connect(m_treePanel, &FolderTreePanel::mailboxRemoved, this, &Tfm_msglist::mailboxesChanged);

    m_filing =
        new MessageFilingActions(*m_actions, *m_messageList, *m_reader, m_readingPane->ListView1->downloader(), this);
    connectSending();
    connectSearch();
    auto* warningNotice = new ServiceWarningNotice(this);
    // Queued, so the notice is handled from the event loop after the load or fetch that raised the
    // warning has returned, not in the middle of it.
    connect(m_messageList, &MessageList::serviceWarning, warningNotice, &ServiceWarningNotice::serviceWarning,
            Qt::QueuedConnection);
    connect(m_readingPane, &ReadingPane::serviceWarning, warningNotice, &ServiceWarningNotice::serviceWarning,
            Qt::QueuedConnection);
}

void Tfm_msglist::connectSending()
{
    m_sending = new SendingController(*m_service, this);
    Wiadomosc1 = new QMenu(QStringLiteral("&Wiadomość"), MainMenu1);
    Wiadomosc1->setObjectName(QStringLiteral("Wiadomosc1"));
    // Put in front of the settings menu, although it is created later.
    MainMenu1->insertMenu(Ustawienia1->menuAction(), Wiadomosc1);
    // Ctrl+N belongs to the toolbar's button; the menu shows it.
    Nowawiadomosc1 = Wiadomosc1->addAction(QStringLiteral("&Nowa wiadomość\tCtrl+N"), this,
                                           [this] { m_sending->newLetter(currentMailbox()); });
    Odpowiedz1 = Wiadomosc1->addAction(QStringLiteral("&Odpowiedz"), this, [this] {
        m_sending->replyToRow(m_messageList->grid(), m_messageList->currentRow(),
                              m_readingPane->shownMessage().message);
    });
    Odpowiedz1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    Wersjerobocze1 = Wiadomosc1->addAction(QStringLiteral("&Wersje robocze na tym komputerze..."), m_sending,
                                           &SendingController::showDrafts);
    Wersjerobocze1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    Nowawiadomosc1->setObjectName(QStringLiteral("Nowawiadomosc1"));
    Odpowiedz1->setObjectName(QStringLiteral("Odpowiedz1"));
    Wersjerobocze1->setObjectName(QStringLiteral("Wersjerobocze1"));
    // The button triggers the menu action, so both take the same path to the new letter.
    connect(btn_newletter, &QToolButton::clicked, Nowawiadomosc1, &QAction::trigger);
    // The same action goes into the grid's context menu, just before the forwarding item, so the
    // text, shortcut and handler exist only once.
    m_actions->sg1_PopupMenu->insertAction(m_actions->Przekanaemail1, Odpowiedz1);
    connect(m_sending, &SendingController::foldersChanged, this, [this] { refresh_folders(true); });
    connect(m_readingPane, &ReadingPane::replyRequested, Odpowiedz1, &QAction::trigger);
    connect(m_readingPane, &ReadingPane::draftActivated, this,
            [this](int row) { m_sending->openServiceDraft(m_messageList->grid(), row); });
    // After each check of the mailboxes, the letters they sent are looked at: one that reached
    // its end (delivered, refused) is announced like a new letter.
    connect(&m_checks->checker(), &MailboxChecker::checked, m_sending, &SendingController::checkSentLetters);
    // The notifier takes the position of a mailbox in the list, while the signal carries its
    // identifier; hence the conversion.
    connect(m_sending, &SendingController::sentLetterEnded, this, [this](const SentLetterEnd& end) {
        m_checks->notifier().notifySentLetter(indexOfMailbox(end.mailbox), end.status, end.subject, end.recipient,
                                              end.reasons);
    });
}

// Has to run after connectSending, which creates the menu used here.
void Tfm_msglist::connectSearch()
{
    Szukaj1 = Wiadomosc1->addAction(QStringLiteral("&Szukaj we wszystkich skrzynkach..."), this,
                                    &Tfm_msglist::showSearchDialog);
    Szukaj1->setObjectName(QStringLiteral("Szukaj1"));
    Szukaj1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // Shortcuts of menu actions work while the menu bar is not open only when the window
    // holds them as well.
    addAction(Szukaj1);
    lb_wyniki = new QLabel(ToolBar1);
    lb_wyniki->setObjectName(QStringLiteral("lb_wyniki"));
    lb_wyniki->setTextFormat(Qt::PlainText);
    lb_wyniki->setContentsMargins(8, 0, 0, 0);
    ToolBar1->addWidget(lb_wyniki);
    // Called both when a load starts and when it ends. The caption of a search appears at once,
    // but the note about the limit waits for the end of the load. For an ordinary folder the text
    // is empty, which clears what an earlier search left.
    const auto showCaption = [this] {
        const bool search = m_messageList->showsSearch();
        QString caption = search ? m_messageList->lastquery().caption : QString();
        if (search && !m_messageList->isLoading() && m_messageList->searchCapped())
            caption += QStringLiteral(" (w treści odebranych wiadomości pokazano %1 ostatnio odebranych trafień; "
                                      "zawęź wyszukiwanie)")
                           .arg(MessageSearch::MaxIndexHits);
        lb_wyniki->setText(caption);
        lb_wyniki->setAccessibleName(lb_wyniki->text());
    };
    connect(m_messageList, &MessageList::loadStarted, lb_wyniki, showCaption);
    connect(m_messageList, &MessageList::loadFinished, lb_wyniki, showCaption);
}

void Tfm_msglist::showSearchDialog()
{
    QList<SearchDialog::Choice> mailboxChoices;
    // The name is what the user sees; the identifier is what the query carries, since positions
    // shift when mailboxes are added or removed.
    for (int i = 0; i < mboxes.size(); ++i)
        mailboxChoices.append({mboxes.at(i).name, mailboxUid(i)});
    // Every mailbox's folders as the tree shows them, one choice per label; the drafts are
    // listed apart by the service and not searched.
    QList<SearchDialog::Choice> folderChoices;
    QStringList labels;
    for (int i = 0; i < mboxes.size(); ++i) {
        for (const TNodeData& folder : m_treePanel->model().foldersOf(i)) {
            // A label found in three mailboxes is offered once, under the folder name of the first
            // mailbox that has it.
            if (folder.name == DraftsFolderName || folder.labeln.isEmpty() || labels.contains(folder.labeln))
                continue;
            labels << folder.labeln;
            folderChoices.append({folder.plname, folder.labeln});
        }
    }
    // open() returns at once, so the dialog cannot live on the stack: it is made on the heap and
    // deletes itself when closed.
    auto* dialog = new SearchDialog(mailboxChoices, folderChoices, m_lastSearch, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Kept so that the next search dialog starts with the values of this one.
        m_lastSearch = dialog->query();
        // The grid is about to show hits instead of a folder, so the tree lets go of the folder it
        // had open before the search starts.
        m_treePanel->forgetOpenFolder();
        m_messageList->openSearch(m_lastSearch);
        sg1->setFocus();
    });
    dialog->open();
}

// Read from the row itself and not from the tree, since search results can come from several
// mailboxes. Without a current row the result is an empty string.
QString Tfm_msglist::currentMailbox() const
{
    const int row = m_messageList->currentRow();
    return row >= 0 ? m_messageList->grid().cell(row, MessageGridModel::ColMailboxIndex) : QString();
}

// Start-up work that comes before the first show. The store has to be open before the
// configuration and the layout are read. A failure of the store or the configuration ends the
// start; a failure of the cache purge or the layout is only reported.
void Tfm_msglist::FormCreate()
{
    appversion = getappversion();
    // move() sets the top left corner, so half the window's size is taken off the middle of the
    // screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    pl_topbk->setMinimumHeight(SplitterRules::TopPanelMin);

    frmSplash = new TfrmSplash(this);
    frmSplash->show();

    miInfo->setText(settings().publisherUrl());
    QFont bold = miInfo->font();
    bold.setBold(true);
    miInfo->setFont(bold);
    // Called after the bold font is set, because the font is copied from the item to the corner
    // menu bar during the move.
    RightJustifyMenuItem(MainMenu1, miInfo);

    if (!openStore()) {
        // openStore has already told the user. The flag keeps the background checks from starting
        // and the layout from being saved on close.
        m_startupFailed = true;
        return;
    }

    // An old cache that cannot be purged (a read-only or full disk) is no reason to stop.
    reportFailure([] { f1->purgeMessageCache(localWallClockEpoch()); });
    try {
        loadconfig();
    } catch (const AppError& e) {
        plainMessageBox(QStringLiteral("Nie można uruchomić aplikacji.\r\n") + e.message(),
                        QStringLiteral("Skrytex - błąd krytyczny"), mtError);
        m_startupFailed = true;
        return;
    }
    // A layout that cannot be read only costs the layout.
    if (!reportFailure([] { loadwinstate(); }))
        winstate = TWinState();

    // A width above 0 is the sign that a layout was saved; a cleared TWinState takes the
    // first-start path below.
    if (winstate.wnd_width > 0) {
        // 2 is the value FormClose writes for a maximised window. A window closed while minimised,
        // saved as 1, opens at its normal size.
        if (winstate.wnd_state == 2) {
            setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            resize(winstate.wnd_width, winstate.wnd_height);
        }
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // No saved layout yet: a window that shows a useful part of the grid and the pane.
        resize(firstStartSize(screen->availableGeometry().size(), m_designSize));
        move(screen->availableGeometry().center() - rect().center());
    }
}

// With a design size of 1092 by 452, a work area of 1920 by 1040 gives 1536 by 832. At 1280 by 700
// four fifths of the width would be 1024, so the design width wins and the result is 1092 by 560.
// A screen only 1000 wide limits the width to 1000.
QSize Tfm_msglist::firstStartSize(const QSize& available, const QSize& design)
{
    // Four fifths of the work area, never smaller than the design size unless the screen is.
    const int width = qMin(available.width(), qMax(design.width(), available.width() * 4 / 5));
    const int height = qMin(available.height(), qMax(design.height(), available.height() * 4 / 5));
    return QSize(width, height);
}

// Runs a step that the program can do without: a failure is reported and the caller carries on,
// with false as the result. Exceptions that are neither AppError nor a standard exception pass
// through.
bool Tfm_msglist::reportFailure(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const AppError& e) {
        Application::reportError(e.message());
    } catch (const std::exception& e) {
        Application::reportError(QString::fromUtf8(e.what()));
    }
    return false;
}

// Unlike reportFailure, this announces a failure as critical, because the start cannot go on
// without the store. Only an AppError is caught here.
bool Tfm_msglist::openStore()
{
    try {
        openstore();
        return true;
    } catch (const AppError& e) {
        plainMessageBox(QStringLiteral("Nie można uruchomić aplikacji.\r\n") + e.message(),
                        QStringLiteral("Skrytex - błąd krytyczny"), mtError);
        return false;
    }
}

void Tfm_msglist::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again each time the window returns after closeEvent has hidden it, but
    // FormShow must run only once. The flag is set first, so a show event arriving during FormShow
    // does not start it again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tfm_msglist::FormShow()
{
    definemaingrid();
    ListView1->hide(); // collapsed until a message with attachments is shown
    // The layout comes first: a tree build that fails must not cost the saved positions.
    restoreSplitters();
    // The size at which the saved positions were applied. FormResize compares with it and applies
    // them once more at the first different size.
    m_splittersSize = Splitter1->size();
    // The clock is measured while the window is already usable; the tree is built once the
    // offset is known, so no service call waits for it with the window open to input.
    m_service->startClockQuery();
    // The answer may come after the window has been closed or hidden, hence the tests for
    // visibility. Unfinished letters are taken up only after the tree has been asked for, and only
    // with an open store.
    m_service->whenClockSettled(this, [this] {
        if (isVisible())
            refresh_folders(false);
        // Letters whose sending was under way when the program last stopped: followed up, never resent.
        if (isVisible() && !m_startupFailed && f1)
            reportFailure([this] { m_sending->resumeUnfinished(); });
    });
    if (mboxes.isEmpty())
        m_welcome->start();
}

void Tfm_msglist::restoreSplitters()
{
    // Without a saved layout the design positions from buildControls stay.
    if (winstate.wnd_width <= 0)
        return;
    // The lower panel gets the rest: a height of 603 and a saved position of 250 leave 603 - 250 -
    // 3 = 350. A position saved in a larger window could make the rest negative, so it stops at 0.
    Splitter1->setSizes({winstate.spl1_pos, qMax(0, Splitter1->height() - winstate.spl1_pos - kSplitter1Height)});
    Splitter2->setSizes({winstate.spl2_pos, qMax(0, Splitter2->width() - winstate.spl2_pos)});
    // Cuts the top panel back if the restored position leaves the reading pane less than its
    // minimum.
    FixSplitterPosition();
}

void Tfm_msglist::closeEvent(QCloseEvent* event)
{
    // When the background checks ask for it, closing only hides the window and the program goes
    // on; the layout is not saved on this path. After a failed start the window really closes.
    if (m_checks && !m_startupFailed && m_checks->hideOnClose()) {
        hide();
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void Tfm_msglist::FormClose()
{
    // After a failed start no layout was loaded, and there may be no open store to write one to.
    if (m_startupFailed)
        return;
    // The size the window has when neither maximised nor minimised, so that a maximised window
    // does not save the screen's size as its own. If Qt knows none, the design size is used.
    QRect normal = normalGeometry();
    if (!normal.isValid())
        normal = QRect(QPoint(), m_designSize);
    int state = 0;
    // Tested before the maximised state, because a window minimised from there carries both flags;
    // it is saved as 1.
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    // The panels' own sizes are the splitter positions that restoreSplitters puts back.
    savewinstate(normal.width(), normal.height(), state, pl_topbk->height(), pl_folders->width());
}

void Tfm_msglist::FormResize()
{
    // The first real resize after showing (a maximised start reaches its size only then)
    // gets the saved positions again: at the design size they were clamped.
    if (m_splittersSize.isValid() && Splitter1->size() != m_splittersSize) {
        // Made invalid before restoring, so this branch is taken once; from then on a resize only
        // corrects the position.
        m_splittersSize = QSize();
        restoreSplitters();
        return;
    }
    FixSplitterPosition();
}

void Tfm_msglist::FixSplitterPosition()
{
    const QList<int> sizes = Splitter1->sizes();
    // While the window is being built the splitter can have fewer than two panels, and there is
    // nothing to correct yet.
    if (sizes.size() != 2)
        return;
    const int client = Splitter1->height();
    const int top = SplitterRules::fixedTopHeight(client, kSplitter1Height, sizes.at(0));
    // The sizes are set only when the limit has changed the height; a position the user chose that
    // fits is left alone.
    if (top != sizes.at(0))
        Splitter1->setSizes({top, qMax(0, client - top - kSplitter1Height)});
}

void Tfm_msglist::Splitter1CanResize(int& NewSize, bool& Accept)
{
    // NewSize is only tested and never altered; putting a refused position right is left to the
    // caller.
    Accept = SplitterRules::canResize(Splitter1->height(), kSplitter1Height, NewSize);
}

// Items of a menu bar cannot be aligned to the right one by one, so the item moves to a second
// menu bar in the right corner. An item that is not in the main bar is left alone, which makes a
// repeated call harmless.
void Tfm_msglist::RightJustifyMenuItem(QMenuBar* AMainMenu, QAction* AItem)
{
    if (!AMainMenu || !AItem || !AMainMenu->actions().contains(AItem))
        return;
    AMainMenu->removeAction(AItem);
    // A corner bar made by an earlier call is used again, so several items can stand side by side.
    auto* corner = qobject_cast<QMenuBar*>(AMainMenu->cornerWidget(Qt::TopRightCorner));
    if (!corner) {
        corner = new QMenuBar(AMainMenu);
        corner->setObjectName(QStringLiteral("MainMenu1Right"));
        AMainMenu->setCornerWidget(corner, Qt::TopRightCorner);
    }
    // The menu bar draws its items in its own font: the item's (bold) font goes with it.
    corner->setFont(AItem->font());
    corner->addAction(AItem);
}

void Tfm_msglist::OpenURL(const QString& URL)
{
    UrlOpener::open(QUrl(URL));
}

void Tfm_msglist::definemaingrid()
{
    m_gridView->definemaingrid();
}

// Callers pass true after work on letters or folders and false when the tree is first built or the
// set of mailboxes may have changed, since the old state then no longer matches the positions.
void Tfm_msglist::refresh_folders(bool keepstate)
{
    m_treePanel->refresh_folders(keepstate);
}

void Tfm_msglist::refresh_msglist()
{
    m_messageList->refresh_msglist();
}

void Tfm_msglist::Skrzynkiedorcze1Click()
{
    // A batch or a forward holds its mailboxes until it ends.
    if (m_messageList->commandGate().batchRunning()) {
        MojDBox(QStringLiteral("Trwa odbieranie, przenoszenie lub przekazywanie wiadomości.\r\n"
                               "Skrzynki można zmienić po jego zakończeniu."),
                QStringLiteral("Informacja"), mtInformation, {mbOK}, mbOK);
        return;
    }
    Tfm_mblist1 list(this);
    list.exec();
    // Runs whatever way the window was closed, as its result is not looked at. The tree follows
    // only when the clock has settled; until then its first build is still ahead and will read the
    // new mailboxes.
    mailboxesChanged();
    // Nodes are addressed by position: after additions or removals the old tree would act
    // on the wrong mailbox.
    if (m_service->clockSettled())
        refresh_folders(false);
}

void Tfm_msglist::movePaneFocus(int step)
{
    QList<QWidget*> panes;
    for (QWidget* pane :
         {static_cast<QWidget*>(m_treePanel->TreeView1), static_cast<QWidget*>(m_gridView->sg1),
          static_cast<QWidget*>(m_readingPane->Memo1), static_cast<QWidget*>(m_readingPane->ListView1)}) {
        // A pane that cannot take the focus is left out, for instance the attachment list while it
        // is collapsed.
        if (pane->isVisible() && pane->isEnabled())
            panes.append(pane);
    }
    if (panes.isEmpty())
        return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        // The focus may be in a child of the pane, so a pane that contains the focused widget
        // counts as the current one.
        if (panes.at(i) == focusWidget() || panes.at(i)->isAncestorOf(focusWidget()))
            at = i;
    }
    // Adding the size keeps the remainder from going negative: with four panes, one step back from
    // the first gives (0 - 1 + 4) % 4 = 3, the last. With the focus elsewhere, both directions
    // start at the first pane.
    const qsizetype next = at < 0 ? 0 : (at + step + panes.size()) % panes.size();
    panes.at(next)->setFocus(Qt::ShortcutFocusReason);
}

void Tfm_msglist::mailboxesChanged()
{
    // The list goes first, since its current row may be different afterwards; the pane then shows
    // that row, or is emptied when there is none. The tree is not rebuilt here.
    m_messageList->mailboxesChanged();
    const int row = m_messageList->currentRow();
    if (row >= 0)
        m_readingPane->onselected_msglst_row(row);
    else
        m_readingPane->clearMessage();
}

void Tfm_msglist::Serwerpocztyemail1Click()
{
    Tfm_mailcfg fm_mailcfg(this);
    fm_mailcfg.exec();
}

void Tfm_msglist::oprogramie1Click()
{
    TFormAbout::ShowAbout(this);
}

void Tfm_msglist::PomocClick()
{
    OpenURL(settings().docsUrl());
}

void Tfm_msglist::miInfoClick()
{
    OpenURL(settings().publisherUrl());
}

void Tfm_msglist::btn_refreshClick()
{
    // Until the clock has answered, the first build is still to come.
    if (!m_service->clockSettled() || m_messageList->commandGate().busy())
        return;
    // The list reloads first, then the tree with its state kept. A press while a command is
    // running has been dropped above and is not made up for later.
    refresh_msglist();
    refresh_folders(true);
}
