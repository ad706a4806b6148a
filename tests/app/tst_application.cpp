/*
 * Checks that an exception thrown in a button's click handler ends in one scripted dialog request,
 * of plain style and error type, with the exception's own text, for the program's AppError as well
 * as a standard library error. main() builds Application itself, so that the click and the timer
 * are delivered through it.
 */
#include "ScriptedDialogs.h"
#include "app/Application.h"
#include "store/AppError.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

// An error that no handler catches reaches the user in a plain error box, and the program
// carries on with its next event.
class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uncaughtErrorsAreShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<bool>("ownError");
        QTest::newRow("program error") << true;
        QTest::newRow("library error") << false;
    }
    void uncaughtErrorsAreShownAndTheProgramGoesOn()
    {
        QFETCH(bool, ownError);
        ScriptedDialogs dialogs;
        QPushButton button;
        QObject::connect(&button, &QPushButton::clicked, [ownError] {
            if (ownError)
                throw AppError(QStringLiteral("REST request failed: Could not connect"));
            throw std::runtime_error("bad_alloc-like failure");
        });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().style, DialogRequest::Plain);
        QCOMPARE(dialogs.asked.first().type, mtError);
        QCOMPARE(dialogs.asked.first().text, ownError ? QStringLiteral("REST request failed: Could not connect")
                                                      : QStringLiteral("bad_alloc-like failure"));
        bool later = false;
        // A zero timer fires only from a running event loop, so the flag turns true only if events
        // are still delivered after the throw.
        QTimer::singleShot(0, [&later] { later = true; });
        QTRY_VERIFY(later);
    }
};

int main(int argc, char** argv)
{
    // Constructed first, because the test's widgets need an application object.
    Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
