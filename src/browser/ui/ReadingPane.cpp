/*
 * Shows one message of the list and runs the commands that receive messages. Selecting a row fills
 * the header fields from the grid at once, then the reader's answer arrives in a callback and goes
 * through applyMessage. The receiving commands first take the list's command gate and end in
 * showReceived, which puts either the message or the failure text in the body. Progress lines
 * gather in m_fetchLines as well as in Memo1, because a message without a body falls back on them.
 * A new show or receive starts by clearing those lines, and a receive also cancels the show still
 * pending.
 */
#include "browser/ui/ReadingPane.h"

#include "browser/MessageList.h"
#include "browser/ui/AttachmentListView.h"
#include "store/AppError.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int FieldHeight = 21;
// Tops of the three rows of fields; the last one ends at 51 + 21 = 72, exactly BandHeight, so a
// taller field or a lower row needs a taller band.
constexpr int FieldTops[] = {4, 27, 51};
constexpr int LeftFieldsFrom = 90; // the left block's fields start here and run to its right edge
constexpr int LabelGap = 5;
constexpr int DateFieldWidth = 64;
constexpr int AttachmentListWidth = 135;

// The date fields are laid out for "0000-00-00" in the form's font; a wider substitute font
// widens them rather than cutting the date.
int dateFieldWidth(const QLineEdit* field)
{
    // The 8 pixels are room around the text: a date 50 pixels wide keeps the field at 64, one of
    // 70 widens it to 78.
    return qMax(DateFieldWidth, field->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 8);
}
} // namespace

ReadingPane::ReadingPane(MessageList& list, MessageReader& reader, QWidget* parent)
    : QWidget(parent), m_list(list), m_reader(reader)
{
    setObjectName(QStringLiteral("pl_msg"));
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(BandHeight);
    // The order of these six calls matters: addField appends each caption to m_captions, and
    // layOutBand takes captions 0 to 2 for the left block and 3 to 5 for the right one.
    el_temat = addField("el_temat", QStringLiteral("Temat:"), QStringLiteral("-"));
    el_od = addField("el_od", QStringLiteral("Od:"), QStringLiteral("-"));
    el_do = addField("el_do", QStringLiteral("Do:"), QStringLiteral("-"));
    el_dwplyw = addField("el_dwplyw", QStringLiteral("Data wpływu:"), QStringLiteral("0000-00-00"));
    el_ddor = addField("el_ddor", QStringLiteral("Data doręczenia:"), QStringLiteral("0000-00-00"));
    el_timeleft = addField("el_timeleft", QStringLiteral("Pozostało (dni):"), QStringLiteral("-"));
    // Installed once the six fields exist, since a resize of the band runs layOutBand, which uses
    // them all.
    Panel2->installEventFilter(this);

    bodySplitter = new QSplitter(Qt::Horizontal, this);
    bodySplitter->setObjectName(QStringLiteral("bodySplitter"));
    auto* textSplitter = new QSplitter(Qt::Vertical, bodySplitter);
    textSplitter->setObjectName(QStringLiteral("textSplitter"));
    Memo1 = new QPlainTextEdit(textSplitter);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Treść wiadomości"));
    Memo1->setReadOnly(true);
    // The text's menu (Shift+F10 from the keyboard) also answers the letter shown.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // exec() below returns only when the menu closes, so the menu can belong to this scope and
        // take the reply action with it.
        std::unique_ptr<QMenu> menu(Memo1->createStandardContextMenu(at));
        menu->setObjectName(QStringLiteral("Memo1Menu"));
        QAction* reply = new QAction(QStringLiteral("&Odpowiedz"), menu.get());
        reply->setObjectName(QStringLiteral("Memo1Reply"));
        reply->setEnabled(m_list.grid().hasMessage(m_list.currentRow()) && !showsDrafts());
        connect(reply, &QAction::triggered, this, &ReadingPane::replyRequested);
        // The reply goes before the first standard entry. After that the former first entry stands
        // at index 1, so the separator falls between the two groups. With no standard entries
        // value() gives null and both are simply appended.
        menu->insertAction(menu->actions().value(0), reply);
        menu->insertSeparator(menu->actions().value(1));
        menu->exec(Memo1->mapToGlobal(at));
    });
    EvidenceList = new QTreeWidget(textSplitter);
    EvidenceList->setObjectName(QStringLiteral("EvidenceList"));
    EvidenceList->setAccessibleName(QStringLiteral("Dowody doręczenia"));
    EvidenceList->setHeaderLabels(
        {QStringLiteral("Dowód doręczenia"), QStringLiteral("Data zdarzenia"), QStringLiteral("Pobrany")});
    EvidenceList->setRootIsDecorated(false);
    EvidenceList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    EvidenceList->setVisible(false);
    textSplitter->setStretchFactor(0, 1);
    textSplitter->setStretchFactor(1, 0);
    ListView1 = new AttachmentListView(reader.service(), list.commandGate(), bodySplitter);
    bodySplitter->addWidget(textSplitter);
    bodySplitter->addWidget(ListView1);
    bodySplitter->setStretchFactor(0, 1);
    bodySplitter->setStretchFactor(1, 0);
    setAttachmentListWidth();

    // A letter this mailbox sent: where its sending stands, as the service says.
    SentStatus = new QLabel(this);
    SentStatus->setObjectName(QStringLiteral("SentStatus"));
    SentStatus->setAccessibleName(QStringLiteral("Stan wysłanej wiadomości"));
    // Plain text keeps characters such as "<" in the service's words from being read as markup.
    SentStatus->setTextFormat(Qt::PlainText);
    SentStatus->setWordWrap(true);
    SentStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow the interaction flags, because setting those makes the label choose a focus
    // policy of its own.
    SentStatus->setFocusPolicy(Qt::TabFocus);
    SentStatus->setVisible(false);

    // An unopened letter is shown from its row alone; receiving it is a legal act, asked for
    // here by one button, never done by showing it.
    ReceiveBanner = new QFrame(this);
    ReceiveBanner->setObjectName(QStringLiteral("ReceiveBanner"));
    ReceiveBanner->setFrameShape(QFrame::StyledPanel);
    auto* bannerText = new QLabel(QStringLiteral("Ta wiadomość nie została jeszcze odebrana. Odebranie jej jest "
                                                 "doręczeniem w rozumieniu prawa: od tej chwili biegną terminy."),
                                  ReceiveBanner);
    bannerText->setObjectName(QStringLiteral("ReceiveBannerText"));
    bannerText->setWordWrap(true);
    btn_odbierz = new QPushButton(QStringLiteral("&Odbierz wiadomość"), ReceiveBanner);
    btn_odbierz->setObjectName(QStringLiteral("btn_odbierz"));
    btn_odbierz->setAccessibleName(QStringLiteral("Odbierz wiadomość"));
    btn_odbierz->setAccessibleDescription(bannerText->text());
    // The button takes the same path as a double-click on the row, including the gate and the
    // check for a message.
    connect(btn_odbierz, &QPushButton::clicked, this, &ReadingPane::sg1DblClick);
    auto* bannerLayout = new QHBoxLayout(ReceiveBanner);
    bannerLayout->addWidget(bannerText, 1);
    bannerLayout->addWidget(btn_odbierz);
    ReceiveBanner->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    layout->addWidget(ReceiveBanner);
    layout->addWidget(SentStatus);
    layout->addWidget(bodySplitter, 1);
    layOutBand();
}

// Makes a read-only field with its bold caption, both children of Panel2 and without a position:
// layOutBand places them. The field takes the band's button colour as its background, so it looks
// like text on the band.
QLineEdit* ReadingPane::addField(const char* name, const QString& caption, const QString& initial)
{
    auto* label = new QLabel(caption, Panel2);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* field = new QLineEdit(initial, Panel2);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFocusPolicy(Qt::NoFocus); // out of the tab order
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    field->setPalette(palette);
    label->setBuddy(field);
    // The accessible name is the caption without its colon: "Temat:" gives "Temat".
    field->setAccessibleName(caption.chopped(1));
    m_captions.append(label);
    return field;
}

// Splits the band into a left block that stretches and a right block of fixed width. With a band
// of 800 and dates of 64 the right block is 202 and the left 598: left fields run from 90 to 598,
// right fields from 732 to 796, and the right captions get 129 pixels. Dates of 80 widen the right
// block to 218 and move its fields to 716, so the captions keep their 129.
void ReadingPane::layOutBand()
{
    const int width = Panel2->width();
    const QList<QLineEdit*> left = {el_temat, el_od, el_do};
    const QList<QLineEdit*> right = {el_dwplyw, el_ddor, el_timeleft};
    const int dateWidth = dateFieldWidth(el_dwplyw);
    const int rightBlock = RightBlockWidth + dateWidth - DateFieldWidth;
    // The left fields keep at least 20 pixels; in a band narrower than that allows, the right
    // block runs past the edge.
    const int leftBlock = qMax(LeftFieldsFrom + 20, width - rightBlock);
    for (int i = 0; i < 3; ++i) {
        const int top = FieldTops[i];
        left.at(i)->setGeometry(LeftFieldsFrom, top, leftBlock - LeftFieldsFrom, FieldHeight);
        m_captions.at(i)->setGeometry(0, top, LeftFieldsFrom - LabelGap, FieldHeight);
        const int fieldLeft = leftBlock + rightBlock - dateWidth - 4;
        right.at(i)->setGeometry(fieldLeft, top, dateWidth, FieldHeight);
        m_captions.at(i + 3)->setGeometry(leftBlock, top, fieldLeft - LabelGap - leftBlock, FieldHeight);
    }
}

bool ReadingPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel2 && event->type() == QEvent::Resize)
        layOutBand();
    return QWidget::eventFilter(watched, event);
}

// Lays an answer over what the pane shows. A header field the answer lacks keeps the text from the
// grid row, and the attachments and sending status change only when the message was obtained.
void ReadingPane::applyMessage(const ShownMessage& shown)
{
    m_shown = shown;
    if (shown.subject)
        el_temat->setText(*shown.subject);
    if (shown.sender)
        el_od->setText(*shown.sender);
    if (shown.arrival)
        el_dwplyw->setText(*shown.arrival);
    if (shown.delivery)
        el_ddor->setText(*shown.delivery);
    if (shown.obtained)
        ListView1->p_attachements(shown.msgfiles);
    // The body is used when the message was obtained or when no fetch was made. A fetch that
    // brought no message shows the gathered service lines instead, or a fixed sentence when there
    // are none.
    if (shown.replacesBody && (shown.obtained || !shown.fetched))
        Memo1->setPlainText(shown.body);
    else if (shown.replacesBody)
        Memo1->setPlainText(m_fetchLines.isEmpty() ? QStringLiteral("Nie udało się pobrać wiadomości.")
                                                   : m_fetchLines.join(QLatin1Char('\n')));
    // A new body replaces the evidences even when none came, so those of the previous message do
    // not stay under it. Evidences that come without a body are shown beside the present text.
    if (shown.replacesBody || shown.evidences)
        showEvidences(shown.evidences);
    if (!shown.warning.isEmpty())
        Q_EMIT serviceWarning(shown.warning);
    if (shown.obtained)
        showSentStatus(shown.sentStatus);
}

void ReadingPane::showSentStatus(const std::optional<QString>& status)
{
    SentStatus->setText(status ? QStringLiteral("Stan wysyłki: ") + *status : QString());
    SentStatus->setVisible(status.has_value());
}

// Rebuilds the list from nothing. No value and an empty list have the same effect: the tree is
// emptied and hidden.
void ReadingPane::showEvidences(const std::optional<QList<Evidence>>& evidences)
{
    EvidenceList->clear();
    for (const Evidence& evidence : evidences.value_or(QList<Evidence>())) {
        auto* item =
            new QTreeWidgetItem(EvidenceList, {evidence.description, evidence.eventDate,
                                               evidence.downloaded ? QStringLiteral("tak") : QStringLiteral("nie")});
        item->setToolTip(0, evidence.code);
    }
    EvidenceList->resizeColumnToContents(1);
    EvidenceList->setVisible(EvidenceList->topLevelItemCount() > 0);
}

// Hides the attachment list while it is empty, otherwise gives it 135 pixels and the body the
// rest: a splitter of 800 is split into 665 and 135. Call it after p_attachements, since it goes
// by the count.
void ReadingPane::setAttachmentListWidth()
{
    ListView1->setVisible(ListView1->count() > 0);
    if (ListView1->isVisible())
        bodySplitter->setSizes({qMax(0, bodySplitter->width() - AttachmentListWidth), AttachmentListWidth});
}

// A row without a header leaves the pane as it was. Otherwise everything of the previous message
// is cleared before the new one is asked for, so the old body never stands under the new header
// while the answer is awaited.
void ReadingPane::onselected_msglst_row(int currrow)
{
    const MessageGridModel& grid = m_list.grid();
    const std::optional<RowHeader> header = MessageReader::rowHeader(grid, currrow);
    if (!header)
        return;
    el_temat->setText(header->temat);
    el_od->setText(header->od);
    el_do->setText(header->do_);
    el_dwplyw->setText(header->dwplyw);
    el_ddor->setText(header->ddor);
    el_timeleft->setText(header->timeleft);
    Memo1->clear();
    ListView1->p_attachements({});
    showEvidences(std::nullopt);
    showSentStatus(std::nullopt);
    // The banner is decided by the list's own current row, not by currrow, so the list should
    // already have this row as current.
    updateReceiveBanner();
    m_fetchLines.clear();
    if (showsDrafts()) {
        // An answer still awaited for an earlier row would otherwise overwrite the draft's hint.
        m_reader.cancelShow();
        Memo1->setPlainText(QStringLiteral("Wersja robocza. Naciśnij Enter lub kliknij ją dwukrotnie, aby otworzyć "
                                           "ją do edycji i wysłania."));
        return;
    }
    // The row's fields are up at once; the message follows when the service has answered (a
    // click on another row meanwhile drops this one).
    m_reader.showRowLater(grid, currrow, [this](const ShownMessage& shown, const QString& failure) {
        if (!failure.isEmpty()) {
            // The reason stays where the message would have been.
            Memo1->setPlainText(failure);
            Q_EMIT fetchFailed(failure);
            return;
        }
        applyMessage(shown);
        setAttachmentListWidth();
    });
}

// Goes by the path of the list's last query. It keeps drafts away from the reader and turns off
// the reply entry.
bool ReadingPane::showsDrafts() const
{
    return m_list.lastquery().path == QLatin1String("drafts");
}

void ReadingPane::updateReceiveBanner()
{
    const MessageGridModel& grid = m_list.grid();
    const int row = m_list.currentRow();
    // hasMessage comes first, so the cell is read only for a row that holds a message. Only the
    // text "0" counts as unopened.
    ReceiveBanner->setVisible(grid.hasMessage(row) &&
                              grid.cell(row, MessageGridModel::ColOpened) == QLatin1String("0"));
}

void ReadingPane::clearMessage()
{
    // Cancelled first, so that a late answer cannot fill the emptied pane again.
    m_reader.cancelShow();
    for (QLineEdit* field : {el_temat, el_od, el_do, el_dwplyw, el_ddor, el_timeleft})
        field->clear();
    Memo1->clear();
    ReceiveBanner->setVisible(false);
    m_shown = ShownMessage();
    ListView1->p_attachements({});
    showEvidences(std::nullopt);
    showSentStatus(std::nullopt);
    setAttachmentListWidth();
}

void ReadingPane::sg1DblClick()
{
    if (!m_list.grid().hasMessage(m_list.currentRow()))
        return;
    if (showsDrafts()) {
        // A draft is opened for writing, never fetched as a letter.
        Q_EMIT draftActivated(m_list.currentRow());
        return;
    }
    // The hold is shared because the callback needs it after this function has returned. Without
    // the gate the command ends here, before the pane has changed.
    auto hold = std::make_shared<CommandGate::Hold>(m_list.commandGate());
    if (!*hold)
        return;
    // A show still pending could otherwise put its message over the one being received.
    m_reader.cancelShow();
    ListView1->p_attachements({});
    m_fetchLines.clear();
    // The gate stays held until the message is in: the hold goes with the callback.
    m_reader.receiveRow(m_list.grid(), m_list.currentRow(), [this, hold](const MessageReader::Received& received) {
        showReceived(received);
        updateReceiveBanner();
        if (received.foldersChanged)
            Q_EMIT foldersChanged();
        setAttachmentListWidth();
    });
}

void ReadingPane::btn_odbierzselClick()
{
    auto hold = std::make_shared<CommandGate::Hold>(m_list.commandGate());
    if (!*hold)
        return;
    m_reader.cancelShow();
    m_fetchLines.clear();
    m_reader.receiveTicked(m_list.grid(), [this, hold](const MessageReader::Received& received) {
        // The attachments go only when there is a message to show in their place, as a batch may
        // end without one. They are cleared first because applyMessage sets new ones only for a
        // message that was obtained.
        if (received.shown)
            ListView1->p_attachements({});
        showReceived(received);
        if (received.foldersChanged)
            Q_EMIT foldersChanged();
    });
}

// A failure takes precedence over a message. With neither, the pane keeps what it shows, including
// the progress lines.
void ReadingPane::showReceived(const MessageReader::Received& received)
{
    if (!received.failure.isEmpty()) {
        // The reason stays where the message would have been.
        Memo1->setPlainText(received.failure);
        Q_EMIT fetchFailed(received.failure);
        return;
    }
    if (received.shown)
        applyMessage(*received.shown);
}

void ReadingPane::appendMemoLine(const QString& text)
{
    // Kept apart from Memo1, whose text may be replaced before applyMessage needs the lines again.
    m_fetchLines.append(text);
    Memo1->appendPlainText(text);
}
