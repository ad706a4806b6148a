/*
 * Collects the conditions of a search over all mailboxes. The constructor builds the fields and
 * setQuery fills them from an earlier query; query() reads them back into a new one. The search
 * button runs trySearch, which closes the dialog with accept only when the conditions can be used,
 * and otherwise says why in lbUwaga and stays open. Date fields have no empty state, so openDate()
 * stands for "no limit" in the fields and an invalid QDate stands for it in the query; limitOf and
 * setLimit translate between the two.
 */
#include "browser/ui/SearchDialog.h"

#include "ui/FormControls.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Returns the widget with its own type, so that it can be created, named and assigned in one
// expression.
template <typename T> T* named(T* widget, const QString& name, const QString& accessible)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

// Builds a list with tick boxes. The user sees the caption, while the value that goes into the
// query is kept under Qt::UserRole, where ticked and tick look for it.
QListWidget* choiceList(QWidget* parent, const QString& name, const QString& accessible,
                        const QList<SearchDialog::Choice>& choices)
{
    auto* list = named(new QListWidget(parent), name, accessible);
    for (const SearchDialog::Choice& choice : choices) {
        auto* item = new QListWidgetItem(choice.caption, list);
        item->setData(Qt::UserRole, choice.value);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The state must be set even though it is unticked: an item without a check state shows no
        // box.
        item->setCheckState(Qt::Unchecked);
    }
    list->setMaximumHeight(110);
    return list;
}

// Gives the values in the order of the list, not of ticking. An empty result means no restriction,
// as the lists' accessible names say.
QStringList ticked(const QListWidget* list)
{
    QStringList values;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            values << list->item(i)->data(Qt::UserRole).toString();
    }
    return values;
}

// Sets each item both ways, so earlier ticks do not survive. A value that the list does not hold
// is dropped silently, and the next query() no longer has it.
void tick(QListWidget* list, const QStringList& values)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        item->setCheckState(values.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

// The open date itself can therefore never serve as a real limit.
QDate limitOf(const QDateEdit* field)
{
    return field->date() == SearchDialog::openDate() ? QDate() : field->date();
}

void setLimit(QDateEdit* field, const QDate& day)
{
    field->setDate(day.isValid() ? day : SearchDialog::openDate());
}

} // namespace

SearchDialog::SearchDialog(const QList<Choice>& mailboxes, const QList<Choice>& folders, const SearchQuery& query,
                           QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SearchDialog"));
    setWindowTitle(QStringLiteral("Szukaj we wszystkich skrzynkach"));
    setAccessibleName(windowTitle());
    setFormFont(this);

    edTekst = named(new QLineEdit(this), QStringLiteral("edTekst"), QStringLiteral("Szukaj we wszystkich skrzynkach"));
    edTekst->setPlaceholderText(QStringLiteral("Słowa z tematu, nadawcy lub treści odebranych wiadomości"));
    lbSkrzynki = choiceList(this, QStringLiteral("lbSkrzynki"),
                            QStringLiteral("Skrzynki (żadna zaznaczona: wszystkie)"), mailboxes);
    lbFoldery =
        choiceList(this, QStringLiteral("lbFoldery"), QStringLiteral("Foldery (żaden zaznaczony: wszystkie)"), folders);
    edNadawca = named(new QLineEdit(this), QStringLiteral("edNadawca"), QStringLiteral("Nadawca"));
    edTemat = named(new QLineEdit(this), QStringLiteral("edTemat"), QStringLiteral("Temat"));
    edZnak = named(new QLineEdit(this), QStringLiteral("edZnak"), QStringLiteral("Znak sprawy"));
    dtWyslanaOd = dateField(QStringLiteral("dtWyslanaOd"), QStringLiteral("Wysłana od"));
    dtWyslanaDo = dateField(QStringLiteral("dtWyslanaDo"), QStringLiteral("Wysłana do"));
    dtDoreczonaOd = dateField(QStringLiteral("dtDoreczonaOd"), QStringLiteral("Doręczona od"));
    dtDoreczonaDo = dateField(QStringLiteral("dtDoreczonaDo"), QStringLiteral("Doręczona do"));
    dtOdebranaOd = dateField(QStringLiteral("dtOdebranaOd"), QStringLiteral("Odebrana od"));
    dtOdebranaDo = dateField(QStringLiteral("dtOdebranaDo"), QStringLiteral("Odebrana do"));
    cbZalaczniki = named(new QCheckBox(QStringLiteral("Tylko z &załącznikami"), this), QStringLiteral("cbZalaczniki"),
                         QStringLiteral("Tylko z załącznikami"));
    cbNieodebrane = named(new QCheckBox(QStringLiteral("Tylko &nieodebrane"), this), QStringLiteral("cbNieodebrane"),
                          QStringLiteral("Tylko nieodebrane"));
    lbUwaga = named(new QLabel(this), QStringLiteral("lbUwaga"), QStringLiteral("Uwaga"));
    lbUwaga->setTextFormat(Qt::PlainText);
    lbUwaga->setWordWrap(true);
    btnSzukaj =
        named(new QPushButton(QStringLiteral("&Szukaj"), this), QStringLiteral("btnSzukaj"), QStringLiteral("Szukaj"));
    // Enter starts the search. The other two buttons give up autoDefault, since a push button in a
    // dialog would otherwise become the default while it has the focus.
    btnSzukaj->setDefault(true);
    btnWyczysc = named(new QPushButton(QStringLiteral("&Wyczyść"), this), QStringLiteral("btnWyczysc"),
                       QStringLiteral("Wyczyść warunki"));
    btnWyczysc->setAutoDefault(false);
    btnAnuluj =
        named(new QPushButton(QStringLiteral("Anuluj"), this), QStringLiteral("btnAnuluj"), QStringLiteral("Anuluj"));
    btnAnuluj->setAutoDefault(false);

    auto* form = new QFormLayout;
    // The letters after "&" differ across the rows, check boxes and buttons; a repeated one would
    // make Alt with that letter only move between its owners.
    form->addRow(QStringLiteral("Szukaj &tekstu:"), edTekst);
    form->addRow(QStringLiteral("S&krzynki:"), lbSkrzynki);
    form->addRow(QStringLiteral("&Foldery:"), lbFoldery);
    form->addRow(QStringLiteral("Na&dawca:"), edNadawca);
    form->addRow(QStringLiteral("T&emat:"), edTemat);
    form->addRow(QStringLiteral("Znak s&prawy:"), edZnak);
    auto* dates = new QGridLayout;
    const std::pair<QString, std::pair<QDateEdit*, QDateEdit*>> rows[] = {
        {QStringLiteral("Wysłana:"), {dtWyslanaOd, dtWyslanaDo}},
        {QStringLiteral("Doręczona:"), {dtDoreczonaOd, dtDoreczonaDo}},
        {QStringLiteral("Odebrana:"), {dtOdebranaOd, dtOdebranaDo}}};
    int line = 0;
    // Each pass fills one grid line: caption, "od", first field, "do", second field. The small
    // labels are buddies of their fields.
    for (const auto& [caption, fields] : rows) {
        dates->addWidget(new QLabel(caption, this), line, 0);
        auto* from = new QLabel(QStringLiteral("od"), this);
        from->setBuddy(fields.first);
        dates->addWidget(from, line, 1);
        dates->addWidget(fields.first, line, 2);
        auto* to = new QLabel(QStringLiteral("do"), this);
        to->setBuddy(fields.second);
        dates->addWidget(to, line, 3);
        dates->addWidget(fields.second, line, 4);
        ++line;
    }
    form->addRow(QStringLiteral("Daty:"), dates);
    form->addRow(QString(), cbZalaczniki);
    form->addRow(QString(), cbNieodebrane);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnWyczysc);
    buttons->addStretch(1);
    buttons->addWidget(btnSzukaj);
    buttons->addWidget(btnAnuluj);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbUwaga);
    layout->addLayout(buttons);

    connect(btnSzukaj, &QPushButton::clicked, this, &SearchDialog::trySearch);
    connect(btnWyczysc, &QPushButton::clicked, this, &SearchDialog::clear);
    connect(btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes to every field, the notice label included.
    setQuery(query);
    edTekst->setFocus();
    // The text of the earlier query is selected, so typing replaces it.
    edTekst->selectAll();
}

QDateEdit* SearchDialog::dateField(const QString& name, const QString& accessible)
{
    auto* field = named(new QDateEdit(this), name, accessible);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    field->setCalendarPopup(true);
    // The special text shows only while the field stands at its minimum, so the minimum has to be
    // the open date. The field is then set to it, as a new QDateEdit starts at a date of its own.
    field->setMinimumDate(openDate());
    field->setSpecialValueText(QStringLiteral("bez ograniczenia"));
    field->setDate(openDate());
    return field;
}

// Reads the fields without checking them; trySearch does the checks. simplified() trims the ends
// and joins inner blanks, so "  umowa   najmu " becomes "umowa najmu" and a field of blanks alone
// counts as empty.
SearchQuery SearchDialog::query() const
{
    SearchQuery query;
    query.text = edTekst->text().simplified();
    query.mailboxes = ticked(lbSkrzynki);
    query.labels = ticked(lbFoldery);
    query.sender = edNadawca->text().simplified();
    query.subject = edTemat->text().simplified();
    query.caseReference = edZnak->text().simplified();
    query.sent = {limitOf(dtWyslanaOd), limitOf(dtWyslanaDo)};
    query.delivered = {limitOf(dtDoreczonaOd), limitOf(dtDoreczonaDo)};
    query.received = {limitOf(dtOdebranaOd), limitOf(dtOdebranaDo)};
    query.withAttachments = cbZalaczniki->isChecked();
    query.unopenedOnly = cbNieodebrane->isChecked();
    return query;
}

// Overwrites every condition rather than adding to those present, and removes the notice, which
// spoke of the former ones.
void SearchDialog::setQuery(const SearchQuery& query)
{
    edTekst->setText(query.text);
    tick(lbSkrzynki, query.mailboxes);
    tick(lbFoldery, query.labels);
    edNadawca->setText(query.sender);
    edTemat->setText(query.subject);
    edZnak->setText(query.caseReference);
    setLimit(dtWyslanaOd, query.sent.from);
    setLimit(dtWyslanaDo, query.sent.to);
    setLimit(dtDoreczonaOd, query.delivered.from);
    setLimit(dtDoreczonaDo, query.delivered.to);
    setLimit(dtOdebranaOd, query.received.from);
    setLimit(dtOdebranaDo, query.received.to);
    cbZalaczniki->setChecked(query.withAttachments);
    cbNieodebrane->setChecked(query.unopenedOnly);
    lbUwaga->clear();
}

void SearchDialog::clear()
{
    setQuery(SearchQuery());
    edTekst->setFocus();
}

// Checks a single reading of the fields in two steps: there must be some condition, and no date
// range may run backwards. The first fault found puts its message in lbUwaga, moves the focus and
// leaves the dialog open.
void SearchDialog::trySearch()
{
    const SearchQuery wanted = query();
    if (wanted.hasNoCondition()) {
        lbUwaga->setText(QStringLiteral("Wpisz szukany tekst albo podaj co najmniej jeden warunek."));
        edTekst->setFocus();
        return;
    }
    // Each range is paired with its "od" field, which gives the message its name and takes the
    // focus.
    const std::pair<const SearchQuery::DateRange*, QDateEdit*> ranges[] = {
        {&wanted.sent, dtWyslanaOd}, {&wanted.delivered, dtDoreczonaOd}, {&wanted.received, dtOdebranaOd}};
    for (const auto& [range, field] : ranges) {
        // Only a range with both ends set can be reversed. Equal days pass, so a range may cover
        // one day; from the 6th to the 5th of the same month is refused.
        if (range->from.isValid() && range->to.isValid() && range->from > range->to) {
            lbUwaga->setText(
                QStringLiteral("Data „od” jest późniejsza niż data „do”: %1.").arg(field->accessibleName()));
            field->setFocus();
            return;
        }
    }
    accept();
}
