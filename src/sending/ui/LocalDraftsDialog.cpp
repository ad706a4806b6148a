/*
 * Lists the letters kept in the LetterStore and lets the user open or delete one. Each list item
 * carries the store id of its letter, and the two commands reach the letter through that id, not
 * through its position. Opening does not happen here: the id goes into m_chosen and the dialog is
 * accepted, so the caller reads chosen() after exec() returns. Deleting changes the store at once
 * and refills the list.
 */
#include "sending/ui/LocalDraftsDialog.h"

#include "sending/Letter.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/LetterStore.h"
#include "ui/FormControls.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Sending and Following share one text, so the list shows both simply as under way. A value
// outside the enum gives an empty text.
QString stateText(StoredLetter::State state)
{
    switch (state) {
    case StoredLetter::State::Editing:
        return QStringLiteral("wersja robocza");
    case StoredLetter::State::Sending:
    case StoredLetter::State::Following:
        return QStringLiteral("wysyłana");
    case StoredLetter::State::Unknown:
        return QStringLiteral("nie wiadomo, czy wysłana");
    }
    return {};
}

// A letter without subject or recipients gives, for example, "(bez tematu) — do: (brak) — Biuro,
// 2024-05-01 10:00 (wersja robocza)". All five texts go into a single arg() call, so a "%2" typed
// in a subject is not taken for a placeholder.
QString rowText(const StoredLetter& row)
{
    const Letter letter = Letter::fromJson(row.letter);
    QStringList to;
    for (const LetterRecipient& r : letter.to)
        to << (r.name.isEmpty() ? r.address : r.name);
    // The mailbox may have been removed from the settings after the letter was kept; the negative
    // index then selects a substitute text instead of reading mboxes out of range.
    const int mbox_idx = indexOfMailbox(letter.mailbox);
    return QStringLiteral("%1 — do: %2 — %3, %4 (%5)")
        .arg(letter.subject.isEmpty() ? QStringLiteral("(bez tematu)") : cleanedLine(letter.subject),
             to.isEmpty() ? QStringLiteral("(brak)") : to.join(QStringLiteral(", ")),
             mbox_idx >= 0 ? mboxes.at(mbox_idx).name : QStringLiteral("skrzynka usunięta"),
             QDateTime::fromSecsSinceEpoch(row.updated).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             stateText(row.state));
}

} // namespace

LocalDraftsDialog::LocalDraftsDialog(LetterStore& store, QWidget* parent) : QDialog(parent), m_store(store)
{
    setObjectName(QStringLiteral("LocalDraftsDialog"));
    setWindowTitle(QStringLiteral("Wersje robocze na tym komputerze"));
    setAccessibleName(windowTitle());
    setFormFont(this);
    lvWersje = new QListWidget(this);
    lvWersje->setObjectName(QStringLiteral("lvWersje"));
    lvWersje->setAccessibleName(QStringLiteral("Wiadomości zapisane na tym komputerze"));
    btnOtworz = new QPushButton(QStringLiteral("&Otwórz"), this);
    btnOtworz->setObjectName(QStringLiteral("btnOtworz"));
    btnOtworz->setAccessibleName(QStringLiteral("Otwórz wiadomość"));
    btnUsun = new QPushButton(QStringLiteral("&Usuń"), this);
    btnUsun->setObjectName(QStringLiteral("btnUsun"));
    btnUsun->setAccessibleName(QStringLiteral("Usuń wiadomość"));
    // Without this, focus on the button would make it the dialog's default, and Enter would delete
    // instead of open.
    btnUsun->setAutoDefault(false);
    btnZamknij = new QPushButton(QStringLiteral("&Zamknij"), this);
    btnZamknij->setObjectName(QStringLiteral("btnZamknij"));
    btnZamknij->setAccessibleName(QStringLiteral("Zamknij okno"));
    btnZamknij->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOtworz);
    buttons->addWidget(btnUsun);
    buttons->addWidget(btnZamknij);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvWersje, 1);
    layout->addLayout(buttons);
    btnOtworz->setDefault(true);

    connect(btnOtworz, &QPushButton::clicked, this, &LocalDraftsDialog::openCurrent);
    connect(lvWersje, &QListWidget::itemActivated, this, &LocalDraftsDialog::openCurrent);
    connect(btnUsun, &QPushButton::clicked, this, &LocalDraftsDialog::deleteCurrent);
    connect(btnZamknij, &QPushButton::clicked, this, &QDialog::reject);
    auto* del = new QShortcut(QKeySequence::Delete, lvWersje);
    // Delete acts only while the list itself has the focus.
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &LocalDraftsDialog::deleteCurrent);
    resize(640, 360);
    // Comes last because reload() uses the list and both buttons.
    reload();
}

void LocalDraftsDialog::reload()
{
    lvWersje->clear();
    for (const StoredLetter& row : m_store.letters()) {
        auto* item = new QListWidgetItem(rowText(row), lvWersje);
        item->setData(Qt::UserRole, row.id);
    }
    // On an empty list this leaves no current item, which openCurrent() and deleteCurrent() check
    // for.
    lvWersje->setCurrentRow(0);
    btnOtworz->setEnabled(lvWersje->count() > 0);
    btnUsun->setEnabled(lvWersje->count() > 0);
}

void LocalDraftsDialog::openCurrent()
{
    if (const QListWidgetItem* item = lvWersje->currentItem()) {
        m_chosen = item->data(Qt::UserRole).toLongLong();
        accept();
    }
}

void LocalDraftsDialog::deleteCurrent()
{
    const QListWidgetItem* item = lvWersje->currentItem();
    if (!item)
        return;
    StoredLetter row;
    // The row is read again because the store may have changed since the list was filled. A letter
    // that is gone only refreshes the list, and the warning below depends on the present state.
    if (!m_store.find(item->data(Qt::UserRole).toLongLong(), row))
        return reload();
    const QString warning =
        row.state == StoredLetter::State::Editing
            ? QString()
            : QStringLiteral("\r\nTa wiadomość mogła już zostać wysłana; usunięcie nie cofnie wysyłki.");
    // No is the preselected answer, and anything but an explicit Yes keeps the letter.
    if (MojDBox(QStringLiteral("Usunąć tę wiadomość z komputera?") + warning, QStringLiteral("Usuwanie"),
                mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    m_store.remove(row.id);
    reload();
}
