/*
 * The window in which a letter is written, kept as a local draft and sent through its own
 * LetterSend. showLetter() and letter() turn a Letter into controls and back, with m_files running
 * parallel to the attachment list. Changes go through markChanged(), whose timer writes the row as
 * a copy against a crash, while keep() is the user's own saving and sets m_kept, the state
 * discardChanges() returns to. While a send runs, LetterSend works on its own copy of the row, so
 * the editor writes nothing and reloads the row in sendFinished(). closeEvent() decides what
 * becomes of a running send and of unsaved changes.
 */
#include "sending/ui/LetterEditor.h"

#include "browser/MessageSummary.h"
#include "mailboxes/EDeliveryAddress.h"
#include "sending/LetterLimits.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/FormControls.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Counted from the last change, since each one restarts the timer.
constexpr int KeepAfterMs = 3000;

QString recipientText(const LetterRecipient& r)
{
    return r.name.isEmpty() ? r.address : QStringLiteral("%1 <%2>").arg(r.name, r.address);
}

QPushButton* button(const QString& name, const QString& caption, const QString& accessible, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    b->setAutoDefault(false);
    return b;
}

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression.
template <typename T> T* named(T* widget, const QString& name, const QString& accessible)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

} // namespace

LetterEditor::LetterEditor(ServiceAccess& service, LetterStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_service(service), m_store(store), m_send(service, store)
{
    setObjectName(QStringLiteral("LetterEditor"));
    setAccessibleName(QStringLiteral("Nowa wiadomość"));
    setWindowTitle(QStringLiteral("Nowa wiadomość"));
    setAcceptDrops(true);
    setFormFont(this);
    // The controls have to exist before connectControls() uses them.
    buildControls();
    connectControls();
    m_keepTimer.setSingleShot(true);
    m_keepTimer.setInterval(KeepAfterMs);
    // The timer calls writeRow() and not keep(): the copy reaches the store, but m_changed stays
    // set and closing still asks the user.
    connect(&m_keepTimer, &QTimer::timeout, this, &LetterEditor::writeRow);
    resize(720, 640);
}

LetterEditor::~LetterEditor() = default;

void LetterEditor::buildControls()
{
    auto* form = new QFormLayout;
    cbNadawca = named(new QComboBox(this), QStringLiteral("cbNadawca"), QStringLiteral("Nadawca"));
    form->addRow(QStringLiteral("&Nadawca:"), cbNadawca);
    form->addRow(QStringLiteral("&Adresaci:"), buildRecipients());
    edTemat = named(new QLineEdit(this), QStringLiteral("edTemat"), QStringLiteral("Temat"));
    // Also cuts a longer subject put in by showLetter(), so a stored subject over the limit comes
    // back from letter() shortened.
    edTemat->setMaxLength(LetterLimits::MaxSubject);
    form->addRow(QStringLiteral("&Temat:"), edTemat);
    edZnakSprawy = named(new QLineEdit(this), QStringLiteral("edZnakSprawy"), QStringLiteral("Znak sprawy"));
    form->addRow(QStringLiteral("&Znak sprawy:"), edZnakSprawy);
    edTresc = named(new QPlainTextEdit(this), QStringLiteral("edTresc"), QStringLiteral("Treść"));
    // Tab leads on to the next control for keyboard users; it cannot be typed into the text.
    edTresc->setTabChangesFocus(true);
    lbLicznik = named(new QLabel(this), QStringLiteral("lbLicznik"), QStringLiteral("Liczba znaków treści"));
    auto* text = new QVBoxLayout;
    text->addWidget(edTresc);
    text->addWidget(lbLicznik, 0, Qt::AlignRight);
    form->addRow(QStringLiteral("T&reść:"), text);
    form->addRow(QStringLiteral("Załą&czniki:"), buildFiles());
    // Labels lead to their fields by their mnemonics.
    for (int row = 0; row < form->rowCount(); ++row) {
        auto* label = qobject_cast<QLabel*>(
            form->itemAt(row, QFormLayout::LabelRole) ? form->itemAt(row, QFormLayout::LabelRole)->widget() : nullptr);
        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
        if (label && field && field->widget() && !label->buddy())
            label->setBuddy(field->widget());
    }

    lbWynik = named(new QLabel(this), QStringLiteral("lbWynik"), QStringLiteral("Wynik ostatniej wysyłki"));
    // The text may hold reasons given by the service; as plain text, any markup in them is shown
    // literally.
    lbWynik->setTextFormat(Qt::PlainText);
    lbWynik->setWordWrap(true);
    lbWynik->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lbWynik->hide();

    btnWyslij =
        button(QStringLiteral("btnWyslij"), QStringLiteral("&Wyślij"), QStringLiteral("Wyślij wiadomość"), this);
    btnWyslij->setToolTip(QStringLiteral("Wyślij wiadomość (Ctrl+Enter)"));
    btnZapisz = button(QStringLiteral("btnZapisz"), QStringLiteral("Zapisz &wersję roboczą"),
                       QStringLiteral("Zapisz wersję roboczą"), this);
    btnZapisz->setToolTip(QStringLiteral("Zapisz wersję roboczą na tym komputerze (Ctrl+S)"));
    btnZamknij = button(QStringLiteral("btnZamknij"), QStringLiteral("Zam&knij"), QStringLiteral("Zamknij okno"), this);
    btnUsunWiadomosc = button(QStringLiteral("btnUsunWiadomosc"), QStringLiteral("Usuń wiado&mość"),
                              QStringLiteral("Usuń wiadomość"), this);
    btnUsunWiadomosc->setToolTip(QStringLiteral("Usuń tę wersję roboczą, także ze skrzynki (Ctrl+D)"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnUsunWiadomosc);
    buttons->addStretch(1);
    buttons->addWidget(btnWyslij);
    buttons->addWidget(btnZapisz);
    buttons->addWidget(btnZamknij);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(lbWynik);
    layout->addWidget(buildProgress());
    layout->addLayout(buttons);
}

QWidget* LetterEditor::buildRecipients()
{
    auto* box = new QWidget(this);
    lvAdresaci = named(new QListWidget(box), QStringLiteral("lvAdresaci"), QStringLiteral("Adresaci"));
    lvAdresaci->setMaximumHeight(90);
    edAdres = named(new QLineEdit(box), QStringLiteral("edAdres"), QStringLiteral("Adres do e-Doręczeń adresata"));
    edAdres->setPlaceholderText(QStringLiteral("AE:PL-…"));
    btnDodajAdresata =
        button(QStringLiteral("btnDodajAdresata"), QStringLiteral("&Dodaj"), QStringLiteral("Dodaj adresata"), box);
    btnSzukajAdresata = button(QStringLiteral("btnSzukajAdresata"), QStringLiteral("&Szukaj adresata..."),
                               QStringLiteral("Szukaj adresata w bazie adresów"), box);
    btnSzukajAdresata->setToolTip(QStringLiteral("Szukaj adresata w bazie adresów do e-Doręczeń (Ctrl+F)"));
    btnUsunAdresata =
        button(QStringLiteral("btnUsunAdresata"), QStringLiteral("&Usuń"), QStringLiteral("Usuń adresata"), box);
    auto* line = new QHBoxLayout;
    line->addWidget(edAdres, 1);
    line->addWidget(btnDodajAdresata);
    line->addWidget(btnSzukajAdresata);
    line->addWidget(btnUsunAdresata);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvAdresaci);
    layout->addLayout(line);
    return box;
}

QWidget* LetterEditor::buildFiles()
{
    auto* box = new QWidget(this);
    lvZalaczniki = named(new QListWidget(box), QStringLiteral("lvZalaczniki"), QStringLiteral("Załączniki"));
    lvZalaczniki->setMaximumHeight(110);
    btnDodajPlik = button(QStringLiteral("btnDodajPlik"), QStringLiteral("Dodaj &plik..."),
                          QStringLiteral("Dodaj plik jako załącznik"), box);
    btnDodajPlik->setToolTip(QStringLiteral("Dodaj plik jako załącznik (Ctrl+O); pliki można też upuścić na okno"));
    btnUsunPlik =
        button(QStringLiteral("btnUsunPlik"), QStringLiteral("Usuń załą&cznik"), QStringLiteral("Usuń załącznik"), box);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnDodajPlik);
    buttons->addWidget(btnUsunPlik);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvZalaczniki, 1);
    layout->addLayout(buttons);
    return box;
}

QWidget* LetterEditor::buildProgress()
{
    plPostep = named(new QWidget(this), QStringLiteral("plPostep"), QStringLiteral("Postęp wysyłania"));
    lbPostep = named(new QLabel(plPostep), QStringLiteral("lbPostep"), QStringLiteral("Stan wysyłania"));
    lbPostep->setTextFormat(Qt::PlainText);
    pbPostep = named(new QProgressBar(plPostep), QStringLiteral("pbPostep"), QStringLiteral("Postęp wysyłania pliku"));
    btnAnuluj =
        button(QStringLiteral("btnAnuluj"), QStringLiteral("&Anuluj"), QStringLiteral("Anuluj wysyłanie"), plPostep);
    auto* layout = new QHBoxLayout(plPostep);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbPostep, 1);
    layout->addWidget(pbPostep);
    layout->addWidget(btnAnuluj);
    // Appears with the first progress signal of a send and goes again in sendFinished().
    plPostep->hide();
    return plPostep;
}

void LetterEditor::connectControls()
{
    // addRecipient() also exists with a recipient as its argument, so the overload without
    // arguments is picked by name.
    connect(btnDodajAdresata, &QPushButton::clicked, this, qOverload<>(&LetterEditor::addRecipient));
    connect(edAdres, &QLineEdit::returnPressed, this, qOverload<>(&LetterEditor::addRecipient));
    connect(btnUsunAdresata, &QPushButton::clicked, this, &LetterEditor::removeRecipient);
    connect(btnSzukajAdresata, &QPushButton::clicked, this, &LetterEditor::recipientSearchRequested);
    connect(btnDodajPlik, &QPushButton::clicked, this, &LetterEditor::addFiles);
    connect(btnUsunPlik, &QPushButton::clicked, this, &LetterEditor::removeFile);
    connect(btnWyslij, &QPushButton::clicked, this, &LetterEditor::sendLetter);
    connect(btnZapisz, &QPushButton::clicked, this, &LetterEditor::keep);
    connect(btnUsunWiadomosc, &QPushButton::clicked, this, &LetterEditor::deleteLetter);
    connect(btnZamknij, &QPushButton::clicked, this, &QWidget::close);
    connect(btnAnuluj, &QPushButton::clicked, &m_send, &LetterSend::cancel);
    connect(&m_send, &LetterSend::progress, this, &LetterEditor::sendProgress);
    connect(&m_send, &LetterSend::finished, this, &LetterEditor::sendFinished);
    // textEdited and activated come only from the user, so filling the fields in showLetter() does
    // not set them off.
    connect(edTemat, &QLineEdit::textEdited, this, &LetterEditor::markChanged);
    connect(edZnakSprawy, &QLineEdit::textEdited, this, &LetterEditor::markChanged);
    connect(cbNadawca, &QComboBox::activated, this, &LetterEditor::markChanged);
    // textChanged comes for setPlainText() too; there m_loading keeps markChanged() from taking
    // the loading for an edit.
    connect(edTresc, &QPlainTextEdit::textChanged, this, [this] {
        updateCount();
        markChanged();
    });
    connect(lvAdresaci, &QListWidget::currentRowChanged, this, &LetterEditor::updateCommands);
    connect(lvZalaczniki, &QListWidget::currentRowChanged, this, &LetterEditor::updateCommands);

    // These work in the whole window, whatever has the focus, and do not pass through the buttons.
    // That is why sendLetter() and deleteLetter() test whether their button is enabled, and keep()
    // and addFiles() whether a send runs.
    const auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    // Return and the keypad's Enter are different keys to Qt, so both are bound.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &LetterEditor::sendLetter);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), &LetterEditor::sendLetter);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &LetterEditor::keep);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), &LetterEditor::deleteLetter);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &LetterEditor::addFiles);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &LetterEditor::recipientSearchRequested);
    // Goes through closeEvent(), so Escape asks the same questions as the close button.
    shortcut(QKeySequence(Qt::Key_Escape), &QWidget::close);
    // Delete in a list removes its current entry.
    auto* removeRecipientKey = new QShortcut(QKeySequence::Delete, lvAdresaci);
    // Only while the list itself has the focus; in a text field Delete must go on deleting
    // characters.
    removeRecipientKey->setContext(Qt::WidgetShortcut);
    connect(removeRecipientKey, &QShortcut::activated, this, &LetterEditor::removeRecipient);
    auto* removeFileKey = new QShortcut(QKeySequence::Delete, lvZalaczniki);
    removeFileKey->setContext(Qt::WidgetShortcut);
    connect(removeFileKey, &QShortcut::activated, this, &LetterEditor::removeFile);
}

void LetterEditor::fillMailboxes(const QString& selected)
{
    cbNadawca->clear();
    for (const TSkrzynka& mb : std::as_const(mboxes))
        cbNadawca->addItem(QStringLiteral("%1 (%2)").arg(mb.name, mb.address), mb.uid);
    // findData() gives -1 for an identity that is empty or no longer there, and the first mailbox
    // is then selected; letter() reads the sender from this choice.
    cbNadawca->setCurrentIndex(qMax(0, cbNadawca->findData(selected)));
}

// Starts from a row with id 0, so nothing is in the store until writeRow() adds it. The empty
// m_kept tells discardChanges() that the user has never kept this letter.
void LetterEditor::openLetter(const Letter& letter)
{
    m_row = StoredLetter();
    m_kept = QJsonObject();
    showLetter(letter);
    m_changed = !letter.to.isEmpty() || !letter.subject.isEmpty(); // a reply is worth keeping at once
    if (m_changed)
        m_keepTimer.start();
}

// Shows a row of the store. With `transient` the row is removed when the window closes, unless
// keep() was called before.
bool LetterEditor::openStored(qint64 id, bool transient)
{
    StoredLetter row;
    // Read into a local row, so that when it is not found the editor's present letter stays
    // untouched.
    if (!m_store.find(id, row))
        return false;
    m_row = row;
    m_transient = transient;
    m_kept = row.letter;
    showLetter(Letter::fromJson(row.letter));
    m_changed = false;
    lbWynik->setText(row.outcome);
    lbWynik->setVisible(!row.outcome.isEmpty());
    return true;
}

// Replaces everything shown with this letter. The lists are cleared and refilled, and m_loading
// stays set meanwhile so that the filling starts no save.
void LetterEditor::showLetter(const Letter& letter)
{
    m_loading = true;
    fillMailboxes(letter.mailbox);
    lvAdresaci->clear();
    for (const LetterRecipient& r : letter.to) {
        auto* item = new QListWidgetItem(recipientText(r), lvAdresaci);
        // The address and the name are kept as data beside the shown text, because letter() and
        // the duplicate check read them from there and never take the text apart.
        item->setData(Qt::UserRole, r.address);
        item->setData(Qt::UserRole + 1, r.name);
    }
    edTemat->setText(letter.subject);
    edZnakSprawy->setText(letter.caseId);
    edTresc->setPlainText(letter.text);
    lvZalaczniki->clear();
    m_files.clear();
    for (const LetterFile& f : letter.files)
        appendFile(f);
    // The thread and the letter answered have no controls; they travel as properties of the window
    // so that letter() can put them back. Without them a reply would lose its thread on the first
    // save.
    setProperty("threadId", letter.threadId);
    setProperty("refToMessageId", letter.refToMessageId);
    setWindowTitle(letter.refToMessageId.isEmpty() ? QStringLiteral("Nowa wiadomość")
                                                   : QStringLiteral("Odpowiedź: ") + letter.subject);
    setAccessibleName(windowTitle());
    QStringList recent;
    for (const RecentRecipient& r : m_store.recentRecipients())
        recent << r.address;
    // The suggestions are those known at loading; recipients noted later appear with the next
    // showLetter().
    auto* completer = new QCompleter(recent, edAdres);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edAdres->setCompleter(completer);
    updateCount();
    m_loading = false;
    updateCommands();
}

// The reverse of showLetter(): what is not collected here is lost from the row at the next
// writeRow().
Letter LetterEditor::letter() const
{
    Letter letter;
    letter.mailbox = cbNadawca->currentData().toString();
    for (int i = 0; i < lvAdresaci->count(); ++i) {
        const QListWidgetItem* item = lvAdresaci->item(i);
        letter.to.append(LetterRecipient{item->data(Qt::UserRole).toString(), item->data(Qt::UserRole + 1).toString()});
    }
    letter.subject = edTemat->text();
    letter.caseId = edZnakSprawy->text();
    letter.text = edTresc->toPlainText();
    letter.threadId = property("threadId").toString();
    letter.refToMessageId = property("refToMessageId").toString();
    letter.files = m_files;
    return letter;
}

void LetterEditor::markChanged()
{
    if (m_loading)
        return;
    m_changed = true;
    // Starting a running timer begins the wait anew, so steady typing causes one write after it
    // stops, not one for each key.
    m_keepTimer.start();
}

void LetterEditor::updateCount()
{
    // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as
    // two. Going over the limit only changes the colour; nothing is cut off, and a text of exactly
    // the limit still shows as normal.
    const int n = int(edTresc->toPlainText().size());
    lbLicznik->setText(QStringLiteral("%1 / %2").arg(n).arg(LetterLimits::MaxText));
    lbLicznik->setAccessibleDescription(
        QStringLiteral("Treść ma %1 znaków z %2 dozwolonych").arg(n).arg(LetterLimits::MaxText));
    lbLicznik->setStyleSheet(n > LetterLimits::MaxText ? QStringLiteral("color: #b00020; font-weight: bold;")
                                                       : QString());
}

// Keeps the two remove buttons in step with the selection and with the send. It has to run after
// either changes, so setWriting() ends with it.
void LetterEditor::updateCommands()
{
    const bool idle = !m_send.isRunning();
    btnUsunAdresata->setEnabled(idle && lvAdresaci->currentRow() >= 0);
    btnUsunPlik->setEnabled(idle && lvZalaczniki->currentRow() >= 0);
}

// Takes the typed address. One that fails the check stays in the field to be corrected; the field
// is cleared only after an address was passed on.
void LetterEditor::addRecipient()
{
    const QString address = edAdres->text().trimmed();
    if (address.isEmpty())
        return;
    if (!veraddr(address)) {
        MojDBox(QStringLiteral("„%1” nie jest poprawnym adresem do e-Doręczeń.\r\nAdres ma postać "
                               "AE:PL-12345-12345-ABCDE-12, z cyframi kontrolnymi na końcu.")
                    .arg(address),
                QStringLiteral("Błędny adres"), mtWarning, {mbOK}, mbOK);
        edAdres->setFocus();
        return;
    }
    QString name;
    // A recent recipient with exactly this address lends its name; otherwise the name stays empty
    // and the list shows the address alone.
    for (const RecentRecipient& r : m_store.recentRecipients()) {
        if (r.address == address)
            name = r.name;
    }
    addRecipient(LetterRecipient{address, name});
    edAdres->clear();
}

void LetterEditor::addRecipient(const LetterRecipient& recipient)
{
    for (int i = 0; i < lvAdresaci->count(); ++i) {
        // A letter holds an address once. Adding it again only selects the entry, which is no
        // change and starts no save. The comparison is exact, letter case included.
        if (lvAdresaci->item(i)->data(Qt::UserRole).toString() == recipient.address) {
            lvAdresaci->setCurrentRow(i);
            return; // already there
        }
    }
    auto* item = new QListWidgetItem(recipientText(recipient), lvAdresaci);
    item->setData(Qt::UserRole, recipient.address);
    item->setData(Qt::UserRole + 1, recipient.name);
    lvAdresaci->setCurrentItem(item);
    markChanged();
    updateCommands();
}

void LetterEditor::removeRecipient()
{
    const int row = lvAdresaci->currentRow();
    // The list stays enabled during a send, so its Delete key still gets here and has to be
    // stopped.
    if (row < 0 || m_send.isRunning())
        return;
    // takeItem() hands the item over to the caller, so it must be deleted here.
    delete lvAdresaci->takeItem(row);
    markChanged();
    updateCommands();
}

void LetterEditor::addFiles()
{
    if (m_send.isRunning())
        return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::OpenFile;
    request.title = QStringLiteral("Dodaj załącznik");
    request.objectName = QStringLiteral("LetterAttachmentDialog");
    request.filters = {QStringLiteral("Wszystkie pliki (*)")};
    const QString path = askOpenFileName(this, request);
    if (!path.isEmpty())
        addFile(path);
}

// Used by the file dialog and by dropping. The same file named by another path is recognised
// through QFileInfo; entries held only by the service have no path to compare and are passed over.
void LetterEditor::addFile(const QString& path)
{
    const QFileInfo info(path);
    for (const LetterFile& f : std::as_const(m_files)) {
        if (!f.path.isEmpty() && QFileInfo(f.path) == info)
            return;
    }
    // Made absolute, so that the entry does not depend on the working directory when the letter is
    // sent later. The attachment fields stay empty until an upload.
    appendFile(LetterFile{info.absoluteFilePath(), {}, {}, 0});
    markChanged();
    updateCommands();
}

// Appends to m_files and to the list together. Both must keep the same order, because removeFile()
// uses one row number for both.
void LetterEditor::appendFile(const LetterFile& file)
{
    m_files.append(file);
    QListWidgetItem* item = nullptr;
    if (file.onlyInService()) {
        item = new QListWidgetItem(QStringLiteral("%1 (%2, w skrzynce)").arg(file.name, polishSize(file.size)),
                                   lvZalaczniki);
        item->setToolTip(QStringLiteral("Plik przechowywany w wersji roboczej w skrzynce"));
    } else {
        // The size shown is the one at this moment; a file changed later is sent as it then is.
        const QFileInfo info(file.path);
        item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(sentFileName(file.path), polishSize(info.size())),
                                   lvZalaczniki);
        item->setToolTip(info.absoluteFilePath());
    }
    lvZalaczniki->setCurrentItem(item);
}

void LetterEditor::removeFile()
{
    const int row = lvZalaczniki->currentRow();
    if (row < 0 || m_send.isRunning())
        return;
    delete lvZalaczniki->takeItem(row);
    m_files.removeAt(row);
    markChanged();
    updateCommands();
}

// The user's own saving: makes the present content the one discardChanges() goes back to, and
// turns a transient row into a lasting one. writeRow() comes first because m_kept is taken from
// the row it fills.
void LetterEditor::keep()
{
    if (m_send.isRunning())
        return;
    writeRow();
    m_kept = m_row.letter;
    m_changed = false;
    m_transient = false;
}

void LetterEditor::writeRow()
{
    // During a send LetterSend writes the row; a write from here would put back an old state and
    // drop the draft, task and attachment ids it has stored.
    if (m_send.isRunning())
        return;
    m_keepTimer.stop();
    m_row.letter = letter().toJson();
    m_row.updated = QDateTime::currentSecsSinceEpoch();
    // A letter without a row gets one here. So does a letter whose row has vanished from the store
    // meanwhile: save() then fails and the content is added under a new id.
    if (m_row.id == 0 || !m_store.save(m_row))
        m_row.id = m_store.add(m_row);
}

void LetterEditor::dragEnterEvent(QDragEnterEvent* event)
{
    // Links to web pages count as URLs as well, so this lets them in; dropEvent() picks out the
    // local files.
    if (event->mimeData()->hasUrls() && !m_send.isRunning())
        event->acceptProposedAction();
}

void LetterEditor::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        // Folders and files that do not exist are passed over silently, and the rest of the drop
        // is still added.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            addFile(url.toLocalFile());
    }
    event->acceptProposedAction();
}

// Locks or frees the window around a send or a deletion. The close button is left out on purpose,
// since closeEvent() deals with a running send.
void LetterEditor::setWriting(bool writing)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbNadawca, edAdres, btnDodajAdresata, btnSzukajAdresata, edTemat, edZnakSprawy,
                                         btnDodajPlik, btnWyslij, btnZapisz, btnUsunWiadomosc})
        w->setEnabled(writing);
    // Read-only and not disabled, so that the text can still be scrolled, selected and copied.
    edTresc->setReadOnly(!writing);
    updateCommands();
}

// Shows the sender and every recipient and asks for a clear yes. A sender that no longer exists
// counts as a no.
bool LetterEditor::confirmSend(const Letter& letter)
{
    const int mbox_idx = indexOfMailbox(letter.mailbox);
    if (mbox_idx < 0)
        return false;
    QStringList recipients;
    for (const LetterRecipient& r : letter.to)
        recipients << QStringLiteral("  • ") + recipientText(r);
    const TSkrzynka& mb = mboxes.at(mbox_idx);
    const QString question =
        QStringLiteral("Wysłać wiadomość „%1” ze skrzynki „%2” (%3) do:\r\n%4\r\n\r\n"
                       "Wysłanie przez e-Doręczenia jest prawnie wiążące, tak jak list polecony za "
                       "potwierdzeniem odbioru, i nie można go cofnąć.")
            .arg(letter.subject, mb.name, mb.address, recipients.join(QStringLiteral("\r\n")));
    return MojDBox(question, QStringLiteral("Potwierdź wysłanie"), mtConfirmation, {mbYes, mbNo}, mbNo) == mrYes;
}

// Settles what to do with a letter whose first sending got no answer. True only when the user
// chose to send it again; after a yes to looking, the result arrives later through sendFinished().
bool LetterEditor::resolveUnknown()
{
    if (MojDBox(QStringLiteral("Nie wiadomo, czy ta wiadomość została już wysłana: usługa nie odpowiedziała na "
                               "jej wysłanie.\r\nSprawdzić ponownie w folderze Wysłane?"),
                QStringLiteral("Wysyłka niepewna"), mtConfirmation, {mbYes, mbNo}, mbYes) == mrYes) {
        setWriting(false);
        m_send.resume(m_row.id);
        return false;
    }
    if (MojDBox(QStringLiteral("Wysłać tę wiadomość jeszcze raz? Jeśli pierwsza wysyłka doszła, adresaci "
                               "otrzymają ją dwukrotnie."),
                QStringLiteral("Wyślij ponownie"), mtWarning, {mbYes, mbNo}, mbNo) != mrYes)
        return false;
    // A new reference: the earlier try is no longer looked for.
    m_row.state = StoredLetter::State::Editing;
    // start() makes a reference only when there is none, so the old one must go for this try to
    // have its own.
    m_row.clientRef.clear();
    m_row.taskId.clear();
    m_store.save(m_row);
    return true;
}

// The order matters: the state in the store, then the problems, then the confirmation, and only
// then saving and sending. Up to the confirmation the user can back out and nothing has gone.
void LetterEditor::sendLetter()
{
    if (m_send.isRunning() || !btnWyslij->isEnabled())
        return;
    if (m_row.id != 0) {
        StoredLetter stored;
        // The store is asked, not m_row, because the row's state may have changed since this
        // window loaded it.
        if (m_store.find(m_row.id, stored) && stored.state != StoredLetter::State::Editing) {
            m_row = stored;
            if (stored.state != StoredLetter::State::Unknown) {
                MojDBox(QStringLiteral("Ta wiadomość jest właśnie wysyłana; jej wynik zostanie podany."),
                        QStringLiteral("Wysyłanie trwa"), mtInformation, {mbOK}, mbOK);
                return;
            }
            if (!resolveUnknown())
                return;
        }
    }
    const Letter written = letter();
    const QStringList problems = letterProblems(written);
    if (!problems.isEmpty()) {
        MojDBox(QStringLiteral("Wiadomości nie można wysłać:\r\n• ") + problems.join(QStringLiteral("\r\n• ")),
                QStringLiteral("Wiadomość niegotowa"), mtWarning, {mbOK}, mbOK);
        return;
    }
    if (!confirmSend(written))
        return;
    // start() loads the letter from the store by its id, so what is on the screen must be written
    // first. This also gives a new letter its id.
    keep();
    // Must come before start(), which can fail and emit finished before it returns; sendFinished()
    // then frees the window, and locking it afterwards would leave it locked.
    setWriting(false);
    lbWynik->hide();
    if (!m_send.start(m_row.id)) {
        setWriting(true);
        MojDBox(QStringLiteral("Tej wiadomości nie można teraz wysłać."), QStringLiteral("Błąd"), mtError, {mbOK},
                mbOK);
    }
}

void LetterEditor::sendProgress(const QString& text, qint64 done, qint64 total)
{
    plPostep->show();
    lbPostep->setText(text);
    // Once the send call is out the button is off: from then on cancelling could not hold the
    // letter back.
    btnAnuluj->setEnabled(m_send.cancellable());
    if (total > 0) {
        // Thousandths instead of bytes, because the bar takes int and a file may be larger. The
        // product is worked out in 64 bits: 3 MiB of 12 MiB gives 250.
        pbPostep->setRange(0, 1000);
        pbPostep->setValue(int(done * 1000 / total));
        pbPostep->setAccessibleDescription(QStringLiteral("%1 z %2").arg(polishSize(done), polishSize(total)));
    } else {
        // An empty range makes the bar show activity without an amount, for calls that have no
        // byte count.
        pbPostep->setRange(0, 0);
    }
}

// Takes over from LetterSend at the end of a run. A sent letter closes the window; anything else
// reloads the row, since LetterSend may have changed its recipients, files, ids and state, and
// makes it editable again.
void LetterEditor::sendFinished(const LetterSend::Outcome& outcome)
{
    plPostep->hide();
    if (outcome.kind == LetterSend::Outcome::Sent) {
        Q_EMIT letterSent(cbNadawca->currentData().toString());
        // The row is already out of the store. Both are reset before close(), or closeEvent()
        // would offer to keep a sent letter and write it back.
        m_changed = false;
        m_row = StoredLetter();
        MojDBox(outcome.text, QStringLiteral("Wysłano"), mtInformation, {mbOK}, mbOK);
        close();
        return;
    }
    // Outcomes came back for the recipients, so some may have accepted the letter, and "Wysłane"
    // is reported as for a full sending.
    if (outcome.kind == LetterSend::Outcome::Refused && !outcome.recipients.isEmpty())
        Q_EMIT letterSent(cbNadawca->currentData().toString());
    // What is left to send (the refused recipients, or all of it) shows again for editing.
    if (m_row.id != 0)
        openStored(m_row.id);
    setWriting(true);
    // Set after openStored(), which shows the text in the row: that of a cancelled or pending run
    // is not stored there.
    lbWynik->setText(outcome.text);
    lbWynik->setVisible(true);
    // Whoever cancelled knows it; the label is enough.
    if (outcome.kind != LetterSend::Outcome::Cancelled) {
        MojDBox(outcome.text, QStringLiteral("Wysyłanie"),
                outcome.kind == LetterSend::Outcome::Pending ? mtInformation : mtWarning, {mbOK}, mbOK);
    }
}

void LetterEditor::discardChanges()
{
    // The copy kept meanwhile against a crash goes; a letter kept before stays as it was.
    m_keepTimer.stop();
    if (m_row.id == 0)
        return;
    // Nothing was ever kept, so the row exists only through the timer and goes entirely. Otherwise
    // the kept content replaces it: kept "A" and typed on to "AB", the row holds "A" again.
    if (m_kept.isEmpty()) {
        m_store.remove(m_row.id);
        m_row.id = 0;
    } else {
        m_row.letter = m_kept;
        m_store.save(m_row);
    }
    m_changed = false;
}

// Deletes the letter here and, when it has a draft in the mailbox, there first. The local row goes
// only after the service confirmed, because it holds the draft's id, without which a new attempt
// would not be possible.
void LetterEditor::deleteLetter()
{
    if (m_send.isRunning() || !btnUsunWiadomosc->isEnabled())
        return;
    const bool inService = !m_row.serviceDraft.isEmpty();
    if (MojDBox(inService ? QStringLiteral("Usunąć tę wersję roboczą z tego komputera i ze skrzynki?")
                          : QStringLiteral("Usunąć tę wiadomość?"),
                QStringLiteral("Usuwanie"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    // A write after the removal would add the letter again as a new row.
    m_keepTimer.stop();
    if (inService) {
        setWriting(false);
        // The mailbox comes from the row as last written, not from what the sender box shows now.
        ServiceJob* job = deleteServiceDraft(m_service, m_row.letter.value(QStringLiteral("mailbox")).toString(),
                                             m_row.serviceDraft, this);
        // No job means that the mailbox is gone, so only the local row is left to delete.
        if (job) {
            connect(job, &ServiceJob::finished, this, [this, job] {
                job->deleteLater();
                const LetterMessage::Answer answer = LetterMessage::read(job->failure(), job->response());
                // Freed before the message, so that after a failure the letter can be edited or
                // deleted again.
                setWriting(true);
                if (!answer.ok()) {
                    MojDBox(QStringLiteral("Nie udało się usunąć wersji roboczej ze skrzynki.\r\n") + answer.failure,
                            QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
                    return;
                }
                forget();
            });
            return;
        }
    }
    forget();
}

// The row and the change mark are cleared before close(), so that closeEvent() has nothing to ask
// about and nothing to remove.
void LetterEditor::forget()
{
    if (m_row.id != 0)
        m_store.remove(m_row.id);
    m_row = StoredLetter();
    m_changed = false;
    Q_EMIT letterDeleted();
    close();
}

// Handles a running send first, then unsaved changes, then a transient row. Ignoring the event
// keeps the window open.
void LetterEditor::closeEvent(QCloseEvent* event)
{
    if (m_send.isRunning() && m_send.following()) {
        // The service has the letter: its outcome is awaited without this window.
        const qint64 id = m_row.id;
        // Before cancel(), which emits finished at once: sendFinished() would otherwise reload the
        // row and show a message in a window that is closing.
        disconnect(&m_send, nullptr, this, nullptr);
        m_send.cancel();
        m_changed = false;
        // The row must outlive the window, for the follow-up finds the letter by this id.
        m_transient = false;
        Q_EMIT followLater(id);
        event->accept();
        return;
    }
    if (m_send.isRunning()) {
        // The send call itself is out for a moment only: its answer decides what the letter is.
        if (!m_send.cancellable() ||
            MojDBox(QStringLiteral("Przerwać wysyłanie tej wiadomości? Nic nie zostanie wysłane."),
                    QStringLiteral("Wysyłanie trwa"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes) {
            event->ignore();
            return;
        }
        // finished arrives before this returns, so sendFinished() has already reloaded the stored
        // letter and cleared m_changed; the question below is then not asked.
        m_send.cancel();
    }
    if (m_changed) {
        const int answer = MojDBox(QStringLiteral("Zachować wersję roboczą tej wiadomości?"),
                                   QStringLiteral("Wersja robocza"), mtConfirmation, {mbYes, mbNo, mbCancel}, mbYes);
        if (answer == mrYes) {
            keep();
        } else if (answer == mrNo) {
            discardChanges();
        } else {
            // Cancelling the question leaves the letter, its changes and the timer as they were.
            event->ignore();
            return;
        }
    }
    // After a yes above, keep() has cleared m_transient and the row stays; otherwise the row
    // served only this window and goes with it.
    if (m_transient && m_row.id != 0 && !m_send.isRunning()) {
        m_store.remove(m_row.id);
        m_row.id = 0;
    }
    event->accept();
}
