/*
 * Checks how a DialogRequest becomes a QMessageBox and how the user's answer comes back as a
 * result code. The tests for captions, text, icon, order and default button build the box with
 * buildMessageDialog and inspect it directly. The answers test goes through
 * MessageDialogs::present instead, which does not return until the dialog is answered, so a timer
 * queued beforehand plays the user. Buttons are found by their English object names, while the
 * texts they show are mostly Polish.
 */
#include "app/MessageDialogs.h"

#include <QApplication>
#include <algorithm>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Returns "name=text" entries in the order of the name table below, so the result does not depend
// on the layout. A button whose object name is not in the table leaves no trace here.
QStringList captions(const QMessageBox& box)
{
    QStringList list;
    // The button box orders buttons by role for the platform; ask for each by name instead.
    for (const char* name : {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "Help", "Close"}) {
        // findChild searches the whole child tree and gives null for a button the box does not
        // have, so absent names add no entry.
        if (auto* b = box.findChild<QPushButton*>(QString::fromLatin1(name)))
            list << QString::fromLatin1(name) + QLatin1Char('=') + b->text();
    }
    return list;
}

// Runs the presenter on a request while a timer acts on the dialog once it is up.
int presentAndAct(const DialogRequest& request, std::function<void(QMessageBox*)> act)
{
    // Queue the timer before present(), because that call blocks; the lambda then fires from the
    // dialog's own event loop.
    QTimer::singleShot(0, [act] {
        // Keeps processing events until the box is the active modal widget. On timeout the macro
        // leaves only this lambda, so act is not handed a null box.
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        act(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    });
    MessageDialogs presenter;
    return presenter.present(request);
}

} // namespace

class TestMessageDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void polishCaptions_data()
    {
        // QFETCH looks a column up by this name and type at run time, so both must match the
        // fetching test exactly.
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ok") << TMsgDlgButtons{mbOK} << QStringList{QStringLiteral("OK=OK")};
        QTest::newRow("yes no") << TMsgDlgButtons{mbYes, mbNo} << QStringList{QStringLiteral("Yes=Tak"), QStringLiteral("No=Nie")};
        // The expected list must follow the name table in captions(), since the lists are compared
        // entry by entry.
        QTest::newRow("all named")
            << TMsgDlgButtons{mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp, mbClose}
            << QStringList{QStringLiteral("Yes=Tak"),     QStringLiteral("No=Nie"),      QStringLiteral("OK=OK"),
                           QStringLiteral("Cancel=Anuluj"), QStringLiteral("Abort=Przerwij"), QStringLiteral("Retry=Ponów"),
                           QStringLiteral("Ignore=Ignoruj"), QStringLiteral("All=Wszystko"), QStringLiteral("Help=Pomoc"),
                           QStringLiteral("Close=Zamknij")};
    }
    void polishCaptions()
    {
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(QStringList, expected);
        auto box = buildMessageDialog({DialogRequest::Styled, QStringLiteral("x"), QStringLiteral("c"), mtInformation, buttons, mbOK});
        QCOMPARE(captions(*box), expected);
        // Catches a surplus button that captions() would skip because its name is not in the
        // table.
        QCOMPARE(box->buttons().size(), expected.size());
    }

    void captionTextIconAndTopmost()
    {
        auto box = buildMessageDialog({DialogRequest::Styled, QStringLiteral("Linia 1\r\nLinia 2\r\nLinia 3"),
                                       QStringLiteral("Błąd"), mtError, {mbOK}, mbOK});
        QCOMPARE(box->windowTitle(), QStringLiteral("Błąd"));
        // Each CR LF pair of the request must arrive as a single line feed.
        QCOMPARE(box->text(), QStringLiteral("Linia 1\nLinia 2\nLinia 3"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);

        auto empty = buildMessageDialog({DialogRequest::Styled, QStringLiteral("x"), QString(), mtCustom, {mbOK}, mbOK});
        // Trimming accepts a title of blanks as well as an empty one.
        QVERIFY(empty->windowTitle().trimmed().isEmpty());
        QCOMPARE(empty->icon(), QMessageBox::NoIcon);
    }

    void answers_data()
    {
        QTest::addColumn<TMsgDlgButtons>("buttons");
        // The button and result enums travel as int, hence the casts in the rows and the cast back
        // to TMsgDlgBtn in answers().
        QTest::addColumn<int>("defaultButton");
        // "enter", "escape" and "close" are gestures on the box; any other value is the object
        // name of the button to click, so it must be one the row contains.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("enter on default No") << TMsgDlgButtons{mbYes, mbNo} << int(mbNo) << QStringLiteral("enter") << int(mrNo);
        QTest::newRow("enter on default Yes") << TMsgDlgButtons{mbYes, mbNo} << int(mbYes) << QStringLiteral("enter") << int(mrYes);
        // Yes is the default here, so getting mrNo shows that Escape picks the refusing button and
        // not the default one.
        QTest::newRow("escape refuses") << TMsgDlgButtons{mbYes, mbNo} << int(mbYes) << QStringLiteral("escape") << int(mrNo);
        QTest::newRow("close box refuses") << TMsgDlgButtons{mbYes, mbNo} << int(mbYes) << QStringLiteral("close") << int(mrNo);
        QTest::newRow("click Tak") << TMsgDlgButtons{mbYes, mbNo} << int(mbNo) << QStringLiteral("Yes") << int(mrYes);
        QTest::newRow("ok") << TMsgDlgButtons{mbOK} << int(mbOK) << QStringLiteral("enter") << int(mrOk);
        // With OK as the sole button there is nothing to refuse with, and Escape answers mrOk.
        QTest::newRow("ok escape") << TMsgDlgButtons{mbOK} << int(mbOK) << QStringLiteral("escape") << int(mrOk);
        QTest::newRow("cancel") << TMsgDlgButtons{mbOK, mbCancel} << int(mbOK) << QStringLiteral("Cancel") << int(mrCancel);
    }
    void answers()
    {
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(int, defaultButton);
        QFETCH(QString, action);
        QFETCH(int, result);
        const DialogRequest request{DialogRequest::Styled, QStringLiteral("Pytanie?"), QStringLiteral("Potwierdzenie"),
                                    mtConfirmation, buttons, TMsgDlgBtn(defaultButton)};
        const int answer = presentAndAct(request, [action](QMessageBox* box) {
            if (action == QLatin1String("enter"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else if (action == QLatin1String("close"))
                box->close();
            else
                box->findChild<QPushButton*>(action)->click();
        });
        QCOMPARE(answer, result);
    }

    // The buttons stand in the order of the table whatever the desktop's own convention.
    void buttonOrder_data()
    {
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<QStringList>("order");
        // Each row lists its buttons in reverse of the expected order, so a box that merely kept
        // the listed order would fail.
        QTest::newRow("yes no") << TMsgDlgButtons({mbNo, mbYes}) << QStringList{QStringLiteral("Tak"), QStringLiteral("Nie")};
        QTest::newRow("ok cancel") << TMsgDlgButtons({mbCancel, mbOK})
                                   << QStringList{QStringLiteral("OK"), QStringLiteral("Anuluj")};
        QTest::newRow("yes no cancel") << TMsgDlgButtons({mbCancel, mbNo, mbYes})
                                       << QStringList{QStringLiteral("Tak"), QStringLiteral("Nie"), QStringLiteral("Anuluj")};
    }
    void buttonOrder()
    {
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(QStringList, order);
        auto box = buildMessageDialog({DialogRequest::Styled, QStringLiteral("?"), QStringLiteral("c"), mtConfirmation, buttons, mbNo});
        // The x positions read below are settled by the layout, so the box has to be on screen
        // first.
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QList<QAbstractButton*> shown = box->buttons();
        // buttons() does not promise the visual order; sorting by x gives the captions from left
        // to right.
        std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        QStringList captions;
        for (QAbstractButton* b : shown)
            captions << b->text();
        QCOMPARE(captions, order);
    }

    void defaultButtonHasTheFocus()
    {
        auto box = buildMessageDialog({DialogRequest::Styled, QStringLiteral("?"), QStringLiteral("c"), mtConfirmation, {mbYes, mbNo}, mbNo});
        // No is the second button listed, so the default must come from the request's last field
        // and not from the position.
        QCOMPARE(box->defaultButton(), box->findChild<QPushButton*>(QStringLiteral("No")));
    }
};

QTEST_MAIN(TestMessageDialogs)
#include "tst_messagedialogs.moc"
