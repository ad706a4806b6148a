/*
 * Edits the data of one mailbox and makes its keys and certificate request. On first show FormShow
 * fills the controls from mboxes at indexno, where -1 stands for a new mailbox. From then on the
 * controls hold the working state: BitBtn5Click replaces the three key texts, BitBtn4Click exports
 * the request as shown, and BitBtn3Click checks the fields, collects them and hands them to
 * storeMailbox. The handlers stop at the first bad field through refuse. m_unsavedKeys records
 * that freshly generated keys exist only in the memos.
 */
#include "mailboxes/ui/TForm1.h"

#include "mailboxes/CsrFile.h"
#include "mailboxes/EDeliveryAddress.h"
#include "mailboxes/KeyMaterial.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/Routines.h"
#include "store/Settings.h"
#include "ui/DocumentationPage.h"
#include "ui/FileDialogs.h"
#include "ui/FormControls.h"
#include "ui/WindowPlacement.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kDefaultSysname = QStringLiteral("skrytex");
const QString kDefaultCountry = QStringLiteral("PL");
constexpr int kMemoHeight = 64;

// Like the other helpers here, it makes a widget without a parent; the layout it is put into
// passes it to the dialog later.
QLineEdit* edit(const QString& name, const QString& text = QString())
{
    auto* e = new QLineEdit(text);
    e->setObjectName(name);
    return e;
}

QLabel* label(const QString& name, const QString& caption)
{
    auto* l = new QLabel(caption);
    l->setObjectName(name);
    return l;
}

// Without wrapping each PEM line stays on one row, and the fixed height lets three memos fit the
// window. The memo stays editable, so what gets exported or saved is the text it shows, pasted
// text included.
QPlainTextEdit* memo(const QString& name)
{
    auto* m = new QPlainTextEdit;
    m->setObjectName(name);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setFixedHeight(kMemoHeight);
    return m;
}

// A label above its edit.
QWidget* labelled(QLabel* label, QLineEdit* edit)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // Without this the inner box's default margins would add to those of the surrounding row.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(label);
    layout->addWidget(edit);
    label->setBuddy(edit);
    return box;
}

void error(const QString& message)
{
    MojDBox(message, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
}

// "znak", "znaki" or "znaków", as Polish counts n characters.
QString characters(int n)
{
    // Only 1 itself takes the singular; 21 also ends in 1 but falls through to the last form.
    if (n == 1)
        return QStringLiteral("znak");
    const int ones = n % 10;
    const int tens = n % 100;
    // Numbers ending in 2 to 4 take this form unless they end in 12 to 14: 64 gives "znaki", while
    // 12, 112 and 128 give "znaków".
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("znaki");
    return QStringLiteral("znaków");
}

// The subject fields as the editor's messages name them.
QString subjectFieldCaption(const QString& field)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("C"), QStringLiteral("Kraj")},
        {QStringLiteral("ST"), QStringLiteral("Województwo")},
        {QStringLiteral("L"), QStringLiteral("Miejscowość")},
        {QStringLiteral("O"), QStringLiteral("Firma/Organizacja")},
        {QStringLiteral("OU"), QStringLiteral("Dział/departament")},
        {QStringLiteral("emailAddress"), QStringLiteral("e-mail")},
        {QStringLiteral("CN"), QStringLiteral("Domena")},
    };
    // A short name that is not in the table is shown as it is.
    return captions.value(field, field);
}

// The noun follows the number through characters(): a limit of 64 ends in "64 znaki", one of 128
// in "128 znaków".
QString subjectFaultMessage(const CsrFieldFault& fault)
{
    const QString field = subjectFieldCaption(fault.field);
    switch (fault.reason) {
    case CsrFieldFault::TooLong:
        return QStringLiteral("Pole \"%1\" może mieć najwyżej %2 %3.")
            .arg(field)
            .arg(fault.maxLength)
            .arg(characters(fault.maxLength));
    case CsrFieldFault::TooShort:
        return QStringLiteral("Pole \"%1\" musi mieć co najmniej %2 %3.")
            .arg(field)
            .arg(fault.minLength)
            .arg(characters(fault.minLength));
    case CsrFieldFault::IllegalCharacters:
        return QStringLiteral("Pole \"%1\" może zawierać tylko znaki ASCII.").arg(field);
    }
    // Reached only for a value outside the enumeration. With no default label above, a compiler
    // that checks enum switches can point out a reason added later.
    return QString();
}

} // namespace

TForm1::TForm1(QWidget* AOwner)
    : QDialog(AOwner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setFormFont(this);
    // Has to come before the size is fixed, because minimumSizeHint() is worked out from the
    // controls' layout. If they need more than 505 by 700, the window grows in that direction.
    buildControls();
    DocumentationPage::bindHelpKey(this);

    // A dialog border: the window keeps its size.
    resize(QSize(505, 700).expandedTo(minimumSizeHint()));
    setFixedSize(size());
}

// Creates every control once and keeps it in a member. The builder methods fill their members as a
// side effect and return the finished block, so the order of the calls is the order from top to
// bottom.
void TForm1::buildControls()
{
    Label13 = label(QStringLiteral("Label13"), QStringLiteral("Nazwa skrzynki:"));
    Edit10 = edit(QStringLiteral("Edit10"));
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("Adres do e-Doręczeń:"));
    Edit1 = edit(QStringLiteral("Edit1"));
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Nazwa systemu:"));
    Edit2 = edit(QStringLiteral("Edit2"), kDefaultSysname);

    auto* top = new QGridLayout;
    top->setColumnStretch(1, 1);
    const QList<QPair<QLabel*, QLineEdit*>> rows = {{Label13, Edit10}, {Label1, Edit1}, {Label2, Edit2}};
    for (int i = 0; i < rows.size(); ++i) {
        top->addWidget(rows[i].first, i, 0);
        top->addWidget(rows[i].second, i, 1);
        rows[i].first->setBuddy(rows[i].second);
    }

    // Given the dialog as parent, this layout hands it ownership of the widgets added below,
    // including those in nested layouts.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(buildKeyGroup());
    layout->addWidget(buildRecipientGroup());
    layout->addStretch(1);
    layout->addWidget(buildButtonRow());
}

// Creates the subject fields, the three key memos and their two buttons first, then arranges them.
// The returned group has no parent until buildControls adds it to the window.
QWidget* TForm1::buildKeyGroup()
{
    GroupBox1 = new QGroupBox(QStringLiteral(" Klucze kryptograficzne "));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));

    Label6 = label(QStringLiteral("Label6"), QStringLiteral("Kraj:"));
    Edit3 = edit(QStringLiteral("Edit3"), kDefaultCountry);
    Edit3->setMaxLength(2);
    // textEdited is emitted for the user's typing but not for setText, so Edit3Edited can rewrite
    // the field without calling itself.
    connect(Edit3, &QLineEdit::textEdited, this, &TForm1::Edit3Edited);
    Label7 = label(QStringLiteral("Label7"), QStringLiteral("Województwo:"));
    Edit4 = edit(QStringLiteral("Edit4"));
    Label8 = label(QStringLiteral("Label8"), QStringLiteral("Miejscowość:"));
    Edit5 = edit(QStringLiteral("Edit5"));
    Label9 = label(QStringLiteral("Label9"), QStringLiteral("Nazwa firmy/organizacja:"));
    Edit6 = edit(QStringLiteral("Edit6"));
    Label10 = label(QStringLiteral("Label10"), QStringLiteral("Dział/departament:"));
    Edit7 = edit(QStringLiteral("Edit7"));
    Label11 = label(QStringLiteral("Label11"), QStringLiteral("e-mail:"));
    Edit8 = edit(QStringLiteral("Edit8"));
    Label12 = label(QStringLiteral("Label12"), QStringLiteral("Domena:"));
    // The same setting is read again when the form is cleared, so both places give the same
    // starting value.
    Edit9 = edit(QStringLiteral("Edit9"), settings().defaultCsrDomain);
    BitBtn5 = pictureButton(QStringLiteral("BitBtn5"), QStringLiteral("Generuj nowe klucze"),
                            QStringLiteral(":/buttons/keys"));
    connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);

    Label3 = label(QStringLiteral("Label3"), QStringLiteral("Klucz prywatny:"));
    Memo1 = memo(QStringLiteral("Memo1"));
    Label4 = label(QStringLiteral("Label4"), QStringLiteral("Klucz publiczny:"));
    Memo2 = memo(QStringLiteral("Memo2"));
    Label5 = label(QStringLiteral("Label5"), QStringLiteral("Certificate Signing Request (CSR):"));
    Memo3 = memo(QStringLiteral("Memo3"));
    BitBtn4 = pictureButton(QStringLiteral("BitBtn4"), QStringLiteral("Eksportuj plik CSR"),
                            QStringLiteral(":/buttons/export"));
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);

    // The subject fields carry their labels above them, three to a row; the domain shares
    // the last row with the button that uses them all.
    Edit3->setMaximumWidth(48);
    auto* rowA = new QHBoxLayout;
    rowA->addWidget(labelled(Label6, Edit3));
    rowA->addWidget(labelled(Label7, Edit4), 1);
    rowA->addWidget(labelled(Label8, Edit5), 1);
    auto* rowB = new QHBoxLayout;
    rowB->addWidget(labelled(Label9, Edit6), 1);
    rowB->addWidget(labelled(Label10, Edit7), 1);
    rowB->addWidget(labelled(Label11, Edit8), 1);
    auto* rowC = new QHBoxLayout;
    rowC->addWidget(labelled(Label12, Edit9), 1);
    // Aligned to the bottom, the button stands level with the edit beside it and not with the
    // label above that edit.
    rowC->addWidget(BitBtn5, 0, Qt::AlignBottom);

    auto* group = new QVBoxLayout(GroupBox1);
    group->setSpacing(3);
    group->addLayout(rowA);
    group->addLayout(rowB);
    group->addLayout(rowC);
    // Each label goes directly above its memo, and the order of the pairs is the order on screen.
    for (auto [l, m] : {std::pair{Label3, Memo1}, std::pair{Label4, Memo2}, std::pair{Label5, Memo3}}) {
        l->setBuddy(m);
        group->addWidget(l);
        group->addWidget(m);
    }
    auto* exportRow = new QHBoxLayout;
    exportRow->addStretch(1);
    exportRow->addWidget(BitBtn4);
    group->addLayout(exportRow);
    return GroupBox1;
}

QWidget* TForm1::buildRecipientGroup()
{
    GroupBox3 = new QGroupBox(QStringLiteral("Domyślne adresy email odbiorców "));
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    Label14 = label(QStringLiteral("Label14"), QStringLiteral("Do:"));
    Edit11 = edit(QStringLiteral("Edit11"));
    Label15 = label(QStringLiteral("Label15"), QStringLiteral("Kopia dla:"));
    Edit12 = edit(QStringLiteral("Edit12"));
    auto* grid = new QGridLayout(GroupBox3);
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label14, 0, 0);
    grid->addWidget(Edit11, 0, 1);
    grid->addWidget(Label15, 1, 0);
    grid->addWidget(Edit12, 1, 1);
    Label14->setBuddy(Edit11);
    Label15->setBuddy(Edit12);
    return GroupBox3;
}

// The stretch after the second button pushes cancel and save to the right edge, away from the
// button that clears the form.
QWidget* TForm1::buildButtonRow()
{
    BitBtn2 = pictureButton(QStringLiteral("BitBtn2"), QStringLiteral("Wyczyść dane formularza"),
                            QStringLiteral(":/buttons/clear"));
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    sb_pomoc = speedButton(QStringLiteral("sb_pomoc"), QStringLiteral(":/buttons/help"),
                           QStringLiteral("Otwórz dokumentację programu (F1)"));
    connect(sb_pomoc, &QToolButton::clicked, this, &TForm1::sb_pomocClick);
    BitBtn1 = pictureButton(QStringLiteral("BitBtn1"), QStringLiteral("Anuluj"), QStringLiteral(":/buttons/cancel"));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    BitBtn3 =
        pictureButton(QStringLiteral("BitBtn3"), QStringLiteral("Zapisz i zamknij"), QStringLiteral(":/buttons/save"));
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BitBtn2);
    layout->addWidget(sb_pomoc);
    layout->addStretch(1);
    layout->addWidget(BitBtn1);
    layout->addWidget(BitBtn3);
    return row;
}

void TForm1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get several show events, for instance after being hidden. Loading only on the
    // first keeps later ones from overwriting what the user has typed. It also means indexno has
    // to be set before the first show, not before construction.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // With new keys in the memos the cancel key, normally Escape, is handled here and not passed
    // on, because QDialog would close the window on it at once. The preselected answer is "no", so
    // a hasty Enter keeps the keys. Other keys, and this one when there is nothing to lose, go to
    // QDialog.
    if (event->matches(QKeySequence::Cancel) && m_unsavedKeys) {
        event->accept();
        const int answer = MojDBox(QStringLiteral("Wygenerowane klucze nie zostały zapisane.\r\nCzy na pewno chcesz "
                                                  "zamknąć okno i porzucić nowe klucze?"),
                                   QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo);
        if (answer == mrYes)
            reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::FormShow()
{
    setWindowTitle(QStringLiteral("Skrytex - dane dostępowe skrzynki e-doręczeń"));
    centreOnMonitor(this);
    // For a new mailbox the remaining controls keep the values they were built with.
    if (indexno == -1) {
        Edit2->setText(kDefaultSysname);
        return;
    }
    // Any other index outside the list leaves the form as it was built, and at() below is not
    // reached.
    if (indexno < 0 || indexno >= mboxes.size())
        return;
    // The subject fields are not filled from the mailbox: they start from their defaults, and the
    // existing request appears only as text in Memo3. Loading stored keys does not set
    // m_unsavedKeys.
    const TSkrzynka& mb = mboxes.at(indexno);
    Edit10->setText(mb.name);
    Edit1->setText(mb.address);
    Edit2->setText(mb.sysname);
    Edit11->setText(mb.def_toemail);
    Edit12->setText(mb.def_ccemail);
    Memo1->setPlainText(mb.keyprv);
    Memo2->setPlainText(mb.keypub);
    Memo3->setPlainText(mb.csr);
}

// Turns the country code into capitals while it is typed, which is the form BitBtn5Click asks for.
void TForm1::Edit3Edited(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper == text)
        return;
    // setText moves the cursor to the end, so its position is saved and put back. Typing "p" in
    // front of "L" gives "pL" with the cursor at 1; the field becomes "PL" and the cursor stays at
    // 1, ready for the next letter.
    const int cursor = Edit3->cursorPosition();
    Edit3->setText(upper);
    Edit3->setCursorPosition(cursor);
}

// The message comes first and the focus second, so the cursor is in the field once the box is
// closed. Returning void lets the handlers leave with "return refuse(...)".
void TForm1::refuse(const QString& message, QWidget* field)
{
    error(message);
    field->setFocus(Qt::OtherFocusReason);
}

QLineEdit* TForm1::subjectEdit(const QString& field) const
{
    // Built on every call and not static like the captions: the pointers belong to this form, and
    // a static table would keep those of the first form ever opened.
    const QHash<QString, QLineEdit*> edits = {
        {QStringLiteral("C"), Edit3},  {QStringLiteral("ST"), Edit4}, {QStringLiteral("L"), Edit5},
        {QStringLiteral("O"), Edit6},  {QStringLiteral("OU"), Edit7}, {QStringLiteral("emailAddress"), Edit8},
        {QStringLiteral("CN"), Edit9},
    };
    // The fallback guarantees that refuse gets an existing widget for an unknown name too.
    return edits.value(field, Edit3);
}

// The texts are passed on as typed; trimming and replacing Polish letters is the job of
// csrSubjectEntries.
CsrSubject TForm1::csrSubject() const
{
    CsrSubject s;
    s.country = Edit3->text();
    s.province = Edit4->text();
    s.locality = Edit5->text();
    s.organisation = Edit6->text();
    s.department = Edit7->text();
    s.email = Edit8->text();
    s.domain = Edit9->text();
    return s;
}

// Works in three stages: required fields, limits of the request's fields, then key and request.
// Each failed check leaves through refuse, so the memos still hold their earlier texts.
void TForm1::BitBtn5Click()
{
    static const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    // Stricter than the length limit set on the field: exactly two capitals from A to Z, so "P" or
    // "PŁ" is refused.
    if (!countryCode.match(Edit3->text()).hasMatch())
        return refuse(QStringLiteral("Pole \"Kraj\" musi składać się z dwóch liter - kod kraju w formacie ISO-3166"),
                      Edit3);
    // Blanks alone count as empty. Department and e-mail have no such check because a request can
    // do without them.
    if (trimControl(Edit4->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Województwo\" nie może być puste."), Edit4);
    if (trimControl(Edit5->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Miejscowość\" nie może być puste."), Edit5);
    if (trimControl(Edit6->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Firma/Organizacja\" nie może być puste."), Edit6);
    if (trimControl(Edit9->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Domena\" nie może być puste."), Edit9);

    // A field OpenSSL would refuse is caught before a key exists; the request is made
    // before any memo changes. Either all three texts are replaced or none: a new private
    // key beside the old request, once saved, would replace a registered mailbox's
    // working key.
    const CsrSubject subject = csrSubject();
    if (const std::optional<CsrFieldFault> fault = csrSubjectFault(subject))
        return refuse(subjectFaultMessage(*fault), subjectEdit(fault->field));
    const KeyMaterial key = KeyMaterial::generate();
    const QString privateKey = key.privateKeyPem();
    const QString publicKey = key.publicKeyPem();
    // Made from the same subject that was checked above and signed with the key generated here, so
    // the three texts belong together.
    const QString request = key.certificateRequestPem(subject);
    Memo1->setPlainText(privateKey);
    Memo2->setPlainText(publicKey);
    Memo3->setPlainText(request);
    // From now on the cancel key asks before it closes the window. In this code only clearing the
    // form resets the flag; saving ends with the dialog accepted.
    m_unsavedKeys = true;
}

QString TForm1::askCsrFileName()
{
    return askSaveFileName(this, {QStringLiteral("Eksportuj certyfikat do pliku CSR"),
                                  QStringLiteral("SaveDialog1"),
                                  {QStringLiteral("CSR Files (*.csr)"), QStringLiteral("All Files (*)")},
                                  QStringLiteral("csr"),
                                  QString()});
}

void TForm1::BitBtn4Click()
{
    const QString fileName = askCsrFileName();
    // An empty name is taken as no file chosen, and nothing is written.
    if (fileName.isEmpty())
        return;
    // The exported text is what the memo shows, so a request can be exported before the mailbox
    // has been saved.
    saveCsrFile(fileName, Memo3->toPlainText());
}

// Checks everything before it builds or stores anything, so a refused form leaves mboxes unchanged
// and the window open with its contents.
void TForm1::BitBtn3Click()
{
    if (trimControl(Edit10->text()).isEmpty())
        return refuse(QStringLiteral("Pole \"Nazwa skrzynki\" nie może być puste.\r\nPowinna to być unikalna, łatwa "
                                     "nazwa identyfikująca skrzynkę w programie."),
                      Edit10);
    // Blanks pasted with the address or the system name would end up in the token's issuer
    // and in every request's path: both are checked and stored trimmed.
    const QString address = trimControl(Edit1->text());
    const QString sysname = trimControl(Edit2->text());
    if (!veraddr(address))
        return refuse(QStringLiteral("Błedny adres e-doręczeń.\r\nSprawdź poprawność adresu."), Edit1);
    if (sysname.isEmpty())
        return refuse(QStringLiteral("Pole \"Nazwa systemu\" nie może być puste.\r\nNazwa ta musi być identyczna, co "
                                     "w stemie e-doręczeń"),
                      Edit2);
    // All three texts are required, whether generated here, loaded or pasted. Only their presence
    // is tested, not whether they belong together.
    if (trimControl(Memo1->toPlainText()).isEmpty() || trimControl(Memo2->toPlainText()).isEmpty() ||
        trimControl(Memo3->toPlainText()).isEmpty())
        return refuse(QStringLiteral("Brak certyfikatów.\r\nDo prawidłowego działania, nalezy wygenerować "
                                     "certyfikaty,\r\noraz umieścić plik CSR w systemie ") +
                          settings().portalDomain,
                      Edit2);
    if (!isvalidemaillist(Edit11->text()))
        return refuse(QStringLiteral("Niepoprawna składnia adresu email w polu \"Do:\"."), Edit11);
    if (!isvalidemaillist(Edit12->text()))
        return refuse(QStringLiteral("Niepoprawna składnia adresu email w polu \"Kopia dla\"."), Edit12);

    // Built new and not copied from the old entry, so members without a control, such as the
    // cached token, reach storeMailbox with their default values.
    TSkrzynka mb;
    mb.name = Edit10->text();
    mb.address = address;
    mb.sysname = sysname;
    mb.keyprv = Memo1->toPlainText();
    mb.keypub = Memo2->toPlainText();
    mb.csr = Memo3->toPlainText();
    mb.def_toemail = Edit11->text();
    mb.def_ccemail = Edit12->text();
    // An edited mailbox stays the same mailbox for everything that holds it.
    if (indexno == -1 || (indexno >= 0 && indexno < mboxes.size()))
        storeMailbox(mb, indexno);
    accept();
}

// Resets the controls only: a stored mailbox stays as it is until the form is saved, and with
// empty memos BitBtn3Click refuses to save. The mailbox name in Edit10 is kept.
void TForm1::BitBtn2Click()
{
    for (QLineEdit* e : {Edit1, Edit4, Edit5, Edit6, Edit7, Edit8, Edit11, Edit12})
        e->clear();
    for (QPlainTextEdit* m : {Memo1, Memo2, Memo3})
        m->clear();
    // These three fields have starting values, so they go back to what the constructor gave them
    // and are not emptied.
    Edit2->setText(kDefaultSysname);
    Edit3->setText(kDefaultCountry);
    Edit9->setText(settings().defaultCsrDomain);
    // The memos are empty now, so there are no generated keys left to ask about.
    m_unsavedKeys = false;
}

// Nothing has to be undone here, because edits reach mboxes only through BitBtn3Click.
void TForm1::BitBtn1Click()
{
    reject();
}

void TForm1::sb_pomocClick()
{
    DocumentationPage::open();
}
