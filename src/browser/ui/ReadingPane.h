#pragma once

#include "browser/MessageReader.h"

#include <QWidget>

class AttachmentListView;
class MessageList;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

// The reading pane: a 72-pixel header band (subject, sender and mailbox on the left; dates
// and days left stacked on the right), the body Memo1 and the attachment list, collapsed
// while the shown message has no attachments. Shows the grid's current row and carries out the
// receiving commands; after a receive it asks for the folder tree to be reloaded
// (foldersChanged), once per command.
class ReadingPane : public QWidget
{
    Q_OBJECT
public:
    static constexpr int BandHeight = 72;
    static constexpr int RightBlockWidth = 202;

    ReadingPane(MessageList& list, MessageReader& reader, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr; // the header band
    QLineEdit* el_temat = nullptr;
    QLineEdit* el_od = nullptr;
    QLineEdit* el_do = nullptr;
    QLineEdit* el_dwplyw = nullptr;
    QLineEdit* el_ddor = nullptr;
    QLineEdit* el_timeleft = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    AttachmentListView* ListView1 = nullptr;
    // Above the body for an unopened letter: what receiving means, and the one button that does it.
    QFrame* ReceiveBanner = nullptr;
    QLabel* SentStatus = nullptr; // where a sent letter stands
    QPushButton* btn_odbierz = nullptr;
    QSplitter* bodySplitter = nullptr;
    // The shown message's evidences under the body: description, event date (Warsaw time),
    // whether fetched before; hidden while there are none.
    QTreeWidget* EvidenceList = nullptr;

    // Shows grid row currrow: its header from the grid; the message itself only when it is
    // opened (a row that is not opened is never fetched: that would receive it).
    void onselected_msglst_row(int currrow);
    // Shows no message: empty fields, body, attachments and evidences.
    void clearMessage();
    // The grid's double-click and "Pobierz": receives the current row, or shows it again. The
    // message shows when the service has answered; the command gate is held until then.
    void sg1DblClick();
    void Pobierz1Click() { sg1DblClick(); }
    // btn_odbierzsel: receives every ticked row that is not opened.
    void btn_odbierzselClick();

    // A line from the request gateway for the body text.
    void appendMemoLine(const QString& text);

    // The last message shown, with msgfiles behind the attachment list.
    const ShownMessage& shownMessage() const { return m_shown; }

Q_SIGNALS:
    // "Odpowiedz" from the text's menu: the owner answers the current message.
    void replyRequested();
    // A draft of the drafts list was opened (Enter, double click): the owner opens it for writing.
    void draftActivated(int row);
    // An answer carried the service's warning that the mailbox is nearly full.
    void serviceWarning(const QString& text);
    // Messages were received: the tree's counts are to be read again (refresh_folders(true)).
    void foldersChanged();
    // Showing a row got no answer (no connection, a time-out, an answer of 500 or more): the
    // text for the user; the pane shows it in the body too.
    void fetchFailed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addField(const char* name, const QString& caption, const QString& initial);
    void layOutBand();
    // What a receive brought: the last message, or the reason none came in the body.
    void showReceived(const MessageReader::Received& received);
    void applyMessage(const ShownMessage& shown);
    // Shows the receive banner when the current row is an unopened letter.
    void updateReceiveBanner();
    void setAttachmentListWidth();
    void showEvidences(const std::optional<QList<Evidence>>& evidences);
    void showSentStatus(const std::optional<QString>& status);
    // The list on show is the drafts'.
    bool showsDrafts() const;

    MessageList& m_list;
    MessageReader& m_reader;
    QList<QLabel*> m_captions;
    ShownMessage m_shown;
    // The service's lines since the fetch in hand began.
    QStringList m_fetchLines;
};
