/*
 * Makes sure that controls in the application's windows have a name a screen reader can speak.
 * Each window is built without being shown, its interactive controls are counted, and the helper
 * from AccessibilityCheck.h lists those lacking a name. A separate test feeds that helper a small
 * hand-made window, so that an empty list from the real windows means something. The last test
 * compares actual names with the Polish captions the user sees.
 */
#include "AccessibilityCheck.h"
#include "app/Application.h"
#include "app/TFormAbout.h"
#include "mailboxes/ui/TForm1.h"
#include "mailboxes/ui/Tfm_mblist1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void checkerFindsUnnamedControls();
    void namesAreWhatIsShown();

private:
    static std::unique_ptr<QWidget> window(const QString& which);
};

void TestAccessibility::initTestCase()
{
    // Runs once, before any test builds a window.
    initArtwork();
}

std::unique_ptr<QWidget> TestAccessibility::window(const QString& which)
{
    if (which == QLatin1String("editor"))
        return std::make_unique<TForm1>(nullptr);
    if (which == QLatin1String("list"))
        return std::make_unique<Tfm_mblist1>(nullptr);
    // Any other name, including a misspelt one, ends up here; the expected control count in the
    // row would then reveal the mix-up.
    return std::make_unique<TFormAbout>(nullptr);
}

void TestAccessibility::everyControlHasAName_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("controls"); // how many controls the window is expected to have
    QTest::newRow("mailbox editor") << QStringLiteral("editor") << 21;
    QTest::newRow("mailbox list") << QStringLiteral("list") << 8;
    QTest::newRow("About") << QStringLiteral("about") << 2;
}

void TestAccessibility::everyControlHasAName()
{
    QFETCH(QString, which);
    QFETCH(int, controls);
    const std::unique_ptr<QWidget> w = window(which);
    int seen = 0;
    for (const QWidget* child : w->findChildren<QWidget*>()) {
        if (!isInteractiveControl(child))
            continue;
        // A control nested inside another one, such as the line edit within a spin box, is part of
        // it and must not count twice. The walk goes up through the parents and stops at the
        // window itself.
        bool part = false;
        for (const QWidget* p = child->parentWidget(); p && p != w.get(); p = p->parentWidget())
            part = part || isInteractiveControl(p);
        seen += part ? 0 : 1;
    }
    // A count that no longer matches means controls came or went: look at them again.
    QCOMPARE(seen, controls);
    // The count covers outermost controls only, whereas this check is given the whole window.
    const QStringList unnamed = controlsWithoutAccessibleName(w.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void TestAccessibility::checkerFindsUnnamedControls()
{
    QWidget w;
    // A button with a caption takes its name from the caption, so this one must not be reported.
    auto* named = new QPushButton(QStringLiteral("Zapisz"), &w);
    named->setObjectName(QStringLiteral("named"));
    auto* bare = new QToolButton(&w);
    bare->setObjectName(QStringLiteral("bare"));
    // A tooltip alone does not count as a name, so the button is still expected in the list.
    bare->setToolTip(QStringLiteral("Podpowiedź nie jest nazwą"));
    auto* edit = new QLineEdit(&w);
    edit->setObjectName(QStringLiteral("edit"));
    auto* inner = new QToolButton(&w);
    // Has no name either, but carries the object name Qt gives its own toolbar extension button,
    // and the checker is expected to pass over it.
    inner->setObjectName(QStringLiteral("qt_toolbar_ext_button"));
    QCOMPARE(controlsWithoutAccessibleName(&w),
             (QStringList{QStringLiteral("QToolButton bare"), QStringLiteral("QLineEdit edit")}));
    bare->setAccessibleName(QStringLiteral("Pomoc"));
    edit->setAccessibleName(QStringLiteral("Adres"));
    QVERIFY(controlsWithoutAccessibleName(&w).isEmpty());
}

void TestAccessibility::namesAreWhatIsShown()
{
    // What a screen reader speaks for a labelled field is its label's caption.
    TForm1 editor(nullptr);
    // Asks Qt's accessibility layer, the source a screen reader uses, instead of the widget's own
    // property, which stays empty when the name comes from a label. Qt keeps the interface in its
    // cache, so it is not deleted here.
    const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    QCOMPARE(name(editor.Edit1), QStringLiteral("Adres do e-Doręczeń:"));
    QCOMPARE(name(editor.Edit6), QStringLiteral("Nazwa firmy/organizacja:"));
    QCOMPARE(name(editor.Memo3), QStringLiteral("Certificate Signing Request (CSR):"));
    QCOMPARE(name(editor.Edit12), QStringLiteral("Kopia dla:"));
    QCOMPARE(name(editor.sb_pomoc), QStringLiteral("Otwórz dokumentację programu (F1)"));
    Tfm_mblist1 list(nullptr);
    QCOMPARE(name(list.sg1), QStringLiteral("Lista skrzynek"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
