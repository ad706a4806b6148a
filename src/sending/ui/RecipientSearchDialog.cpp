/*
 * Asks the service for addresses matching a name or number and hands the chosen ones to whoever
 * listens to recipientChosen. search() packs the fields into an AddressQuery and starts m_search;
 * the answer arrives later through its finished signal in showAnswer(), which fills the tree and
 * m_hits together. addCurrent() then uses the current row's index to look up the hit, so the tree
 * and m_hits must keep the same order. lbStan reports each stage: a refused query, the running
 * search, its result and an added recipient.
 */
#include "sending/ui/RecipientSearchDialog.h"

#include "service/ServiceJob.h"
#include "store/Dialogs.h"
#include "ui/FormControls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template <typename T> T* named(T* widget, const QString& name, const QString& accessible)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

} // namespace

RecipientSearchDialog::RecipientSearchDialog(ServiceAccess& service, const QString& mailbox, QWidget* parent)
    : QDialog(parent), m_search(service), m_mailbox(mailbox)
{
    setObjectName(QStringLiteral("RecipientSearchDialog"));
    setWindowTitle(QStringLiteral("Szukaj adresata"));
    setAccessibleName(windowTitle());
    setFormFont(this);

    cbRodzaj = named(new QComboBox(this), QStringLiteral("cbRodzaj"), QStringLiteral("Szukaj według"));
    // Each entry carries its query kind as item data, and the code reads that data, not the index;
    // entries can be reordered without touching search() or kindChanged().
    cbRodzaj->addItem(QStringLiteral("Nazwa urzędu, firmy lub organizacji"), AddressQuery::EntityName);
    cbRodzaj->addItem(QStringLiteral("Imię i nazwisko"), AddressQuery::Person);
    cbRodzaj->addItem(QStringLiteral("NIP"), AddressQuery::Nip);
    cbRodzaj->addItem(QStringLiteral("REGON"), AddressQuery::Regon);
    cbRodzaj->addItem(QStringLiteral("KRS"), AddressQuery::Krs);
    cbRodzaj->addItem(QStringLiteral("PESEL"), AddressQuery::Pesel);
    edSzukaj = named(new QLineEdit(this), QStringLiteral("edSzukaj"), QStringLiteral("Szukany tekst"));
    edNazwisko = named(new QLineEdit(this), QStringLiteral("edNazwisko"), QStringLiteral("Nazwisko"));
    btnSzukaj =
        named(new QPushButton(QStringLiteral("&Szukaj"), this), QStringLiteral("btnSzukaj"), QStringLiteral("Szukaj"));
    btnSzukaj->setDefault(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Szukaj &według:"), cbRodzaj);
    form->addRow(QStringLiteral("&Tekst:"), edSzukaj);
    form->addRow(QStringLiteral("&Nazwisko:"), edNazwisko);

    tvWyniki = named(new QTreeWidget(this), QStringLiteral("tvWyniki"), QStringLiteral("Znalezione adresy"));
    tvWyniki->setRootIsDecorated(false);
    tvWyniki->setHeaderLabels(
        {QStringLiteral("Nazwa"), QStringLiteral("Adres"), QStringLiteral("Stan"), QStringLiteral("Szczegóły")});
    tvWyniki->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lbStan = named(new QLabel(this), QStringLiteral("lbStan"), QStringLiteral("Wynik wyszukiwania"));
    // The label shows names and failure texts that come from outside the dialog; as plain text,
    // any markup in them is displayed literally and not rendered.
    lbStan->setTextFormat(Qt::PlainText);
    lbStan->setWordWrap(true);
    btnDodaj = named(new QPushButton(QStringLiteral("&Dodaj do adresatów"), this), QStringLiteral("btnDodaj"),
                     QStringLiteral("Dodaj do adresatów"));
    btnDodaj->setAutoDefault(false);
    btnZamknij = named(new QPushButton(QStringLiteral("&Zamknij"), this), QStringLiteral("btnZamknij"),
                       QStringLiteral("Zamknij okno"));
    btnZamknij->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(btnSzukaj, 0, Qt::AlignBottom);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnDodaj);
    buttons->addWidget(btnZamknij);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tvWyniki, 1);
    layout->addWidget(lbStan);
    layout->addLayout(buttons);

    connect(cbRodzaj, &QComboBox::currentIndexChanged, this, &RecipientSearchDialog::kindChanged);
    connect(btnSzukaj, &QPushButton::clicked, this, &RecipientSearchDialog::search);
    connect(btnDodaj, &QPushButton::clicked, this, &RecipientSearchDialog::addCurrent);
    connect(tvWyniki, &QTreeWidget::itemActivated, this, &RecipientSearchDialog::addCurrent);
    connect(btnZamknij, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_search, &AddressSearch::finished, this, &RecipientSearchDialog::showAnswer);
    // The combo box was filled before its signal was connected, so the change to its first entry
    // went unheard; this call sets the fields up for it.
    kindChanged();
    btnDodaj->setEnabled(false);
    resize(720, 420);
}

// For a person the text field holds the first name and the surname field is enabled. For other
// kinds the surname field is disabled and the text field takes the kind as its accessible name,
// such as "NIP", so a screen reader announces what to type.
void RecipientSearchDialog::kindChanged()
{
    const bool person = cbRodzaj->currentData().toInt() == AddressQuery::Person;
    edNazwisko->setEnabled(person);
    edSzukaj->setAccessibleName(person ? QStringLiteral("Imię") : cbRodzaj->currentText());
}

void RecipientSearchDialog::search()
{
    AddressQuery query;
    query.kind = AddressQuery::Kind(cbRodzaj->currentData().toInt());
    query.text = edSzukaj->text();
    query.surname = edNazwisko->text();
    QString problem;
    // A query that cannot start gives its reason in problem. The results of the earlier search
    // stay in the tree and remain usable, and the focus returns to the text to correct.
    if (!m_search.start(query, m_mailbox, &problem)) {
        lbStan->setText(problem);
        edSzukaj->setFocus();
        return;
    }
    lbStan->setText(QStringLiteral("Szukanie…"));
}

void RecipientSearchDialog::showAnswer(const AddressAnswer& answer)
{
    tvWyniki->clear();
    // Kept in the order of the rows added below, because addCurrent() uses a row number as an
    // index into this list. Sorting the tree would break that match.
    m_hits = answer.hits;
    for (const AddressHit& hit : answer.hits) {
        const QString state =
            hit.warning.isEmpty() ? hit.statusText() : hit.statusText() + QStringLiteral(" — ") + hit.warning;
        auto* item = new QTreeWidgetItem(tvWyniki, {hit.name, hit.address, state, hit.details});
        // Column 2 is the state. An address that cannot receive is still listed, with its state in
        // red, so the user sees that it exists and why it is of no use.
        if (!hit.canReceive())
            item->setForeground(2, QColor(0xB0, 0x00, 0x20));
    }
    // The order of the cases matters: a failure also may come with no hits and must not read as
    // "nothing found". With a total of 120 and 50 hits the text says that 120 were found and the
    // first 50 are shown; with 50 of 50 it gives just the number.
    if (!answer.failure.isEmpty())
        lbStan->setText(answer.failure);
    else if (answer.hits.isEmpty())
        lbStan->setText(QStringLiteral("Nie znaleziono adresu."));
    else if (answer.total > answer.hits.size())
        lbStan->setText(QStringLiteral("Znaleziono %1, pokazano pierwsze %2; zawęź wyszukiwanie.")
                            .arg(answer.total)
                            .arg(answer.hits.size()));
    else
        lbStan->setText(QStringLiteral("Znaleziono: %1.").arg(answer.hits.size()));
    btnDodaj->setEnabled(!answer.hits.isEmpty());
    if (!answer.hits.isEmpty()) {
        tvWyniki->setCurrentItem(tvWyniki->topLevelItem(0));
        tvWyniki->setFocus();
    }
}

void RecipientSearchDialog::addCurrent()
{
    // Without a current item the index is -1, so the range check covers an empty tree as well.
    const int row = tvWyniki->indexOfTopLevelItem(tvWyniki->currentItem());
    if (row < 0 || row >= m_hits.size())
        return;
    const AddressHit& hit = m_hits.at(row);
    // The button is enabled whenever there are hits, so the check for a particular address has to
    // be made here. The message prefers the service's warning and falls back to the status text.
    if (!hit.canReceive()) {
        MojDBox(QStringLiteral("Na adres %1 nie można wysłać wiadomości: %2.")
                    .arg(hit.address, hit.warning.isEmpty() ? hit.statusText() : hit.warning),
                QStringLiteral("Adres nie przyjmuje wiadomości"), mtWarning, {mbOK}, mbOK);
        return;
    }
    // The dialog stays open after this, so several recipients can be added from one or more
    // searches.
    Q_EMIT recipientChosen(LetterRecipient{hit.address, hit.name});
    lbStan->setText(QStringLiteral("Dodano: %1.").arg(hit.name));
}
