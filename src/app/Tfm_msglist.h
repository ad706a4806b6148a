#pragma once

#include "browser/MessageSearch.h"

#include <QMainWindow>
#include <functional>

class FolderTreePanel;
class ForwardingController;
class BackgroundChecks;
class MessageActions;
class QLabel;
class MessageFilingActions;
class MessageGridView;
class MessageList;
class MessageReader;
class ReadingPane;
class SendingController;
class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeView;
class ServiceAccess;
class WelcomeFlow;

// Layout rules of the two splitters, as functions of the geometry so they can be checked
// without a window.
namespace SplitterRules {
constexpr int ReadingPaneMin = 200; // the reading pane keeps at least this much height
constexpr int TopPanelMin = 140;    // the folder and message part never gets lower
// The top panel's height after the window's client height changed.
int fixedTopHeight(int clientHeight, int splitterHeight, int topHeight);
// Whether the splitter may put the top panel's height at newSize.
bool canResize(int clientHeight, int splitterHeight, int newSize);
} // namespace SplitterRules

// The main window.
class Tfm_msglist : public QMainWindow
{
    Q_OBJECT
public:
    // The window's size at a first start (no saved layout) on a work area of this size.
    static QSize firstStartSize(const QSize& available, const QSize& design);
    explicit Tfm_msglist(QWidget* parent = nullptr);
    ~Tfm_msglist() override;

    // True when the store could not be opened; the program then ends.
    bool startupFailed() const { return m_startupFailed; }

    // Controls
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Ustawienia1 = nullptr;
    QAction* Skrzynkiedorcze1 = nullptr;
    QAction* Serwerpocztyemail1 = nullptr;
    QAction* N1 = nullptr;
    QAction* oprogramie1 = nullptr;
    QAction* Pomoc = nullptr;
    QAction* miInfo = nullptr;
    QMenu* Wiadomosc1 = nullptr;
    QAction* Nowawiadomosc1 = nullptr;
    QAction* Odpowiedz1 = nullptr;
    QAction* Wersjerobocze1 = nullptr;
    QAction* Szukaj1 = nullptr;
    QLabel* lb_wyniki = nullptr; // what the grid shows when it shows a search's results
    QWidget* pl_topbk = nullptr;
    QWidget* pl_folders = nullptr;
    QSplitter* Splitter2 = nullptr;
    QWidget* pl_msglist = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btn_refresh = nullptr;
    QToolButton* btn_forwardsel = nullptr;
    QToolButton* btn_odbierzsel = nullptr;
    QToolButton* btn_movesel = nullptr;
    QToolButton* btn_deletesel = nullptr;
    QToolButton* btn_contacts = nullptr;
    QToolButton* btn_newletter = nullptr;
    QTreeView* TreeView1 = nullptr;
    QTableView* sg1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pl_msg = nullptr;
    QWidget* Panel2 = nullptr;
    QLineEdit* el_temat = nullptr;
    QLineEdit* el_od = nullptr;
    QLineEdit* el_do = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QListWidget* ListView1 = nullptr;

    ServiceAccess* service() const { return m_service; }
    SendingController* sending() const { return m_sending; }

    // The named entry points of the tree, the grid and the message list.
    void refresh_folders(bool keepstate);
    // The set of mailboxes changed (a window added, removed or edited one): everything that
    // holds a mailbox follows, and the message on show is shown again as its row now stands.
    void mailboxesChanged();
    // Moves the focus to the next (1) or previous (-1) of the window's panes (F6, Shift+F6).
    void movePaneFocus(int step);
    void definemaingrid();
    void refresh_msglist();

    void FixSplitterPosition();
    void Splitter1CanResize(int& NewSize, bool& Accept);
    void RightJustifyMenuItem(QMenuBar* AMainMenu, QAction* AItem);
    static void OpenURL(const QString& URL);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void buildToolBar();
    QWidget* buildReadingPane();
    void connectPanels();
    // The letter commands: the "Wiadomość" menu, the toolbar's new letter, the grid's reply.
    void connectSending();
    // "Szukaj we wszystkich skrzynkach": the window with the search's conditions, the results
    // in the grid.
    void connectSearch();
    void showSearchDialog();
    // The mailbox of the grid's current row, else none.
    QString currentMailbox() const;
    void FormCreate();
    bool openStore();
    // Runs a start-up step whose failure is shown in the error box without ending the
    // start; false when it failed.
    static bool reportFailure(const std::function<void()>& step);
    void FormShow();
    void restoreSplitters();
    void FormClose();
    void FormResize();

    void Skrzynkiedorcze1Click();
    void Serwerpocztyemail1Click();
    void oprogramie1Click();
    void PomocClick();
    void miInfoClick();
    void btn_refreshClick();

    ServiceAccess* m_service = nullptr;
    MessageList* m_messageList = nullptr;
    MessageReader* m_reader = nullptr;
    FolderTreePanel* m_treePanel = nullptr;
    MessageGridView* m_gridView = nullptr;
    MessageActions* m_actions = nullptr;
    ForwardingController* m_forwarding = nullptr;
    SendingController* m_sending = nullptr;
    SearchQuery m_lastSearch; // the conditions the search window starts with
    MessageFilingActions* m_filing = nullptr;
    BackgroundChecks* m_checks = nullptr;
    ReadingPane* m_readingPane = nullptr;
    WelcomeFlow* m_welcome = nullptr;
    bool m_startupFailed = false;
    bool m_shown = false;
    QSize m_splittersSize; // the splitter's size when the layout was restored, until it first changes
    QSize m_designSize;
};
