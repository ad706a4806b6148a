#pragma once

// Header only: the shared test library links no Widgets, the window tests that use this do.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

// Whether a widget is a control the user works with, and so must have a name to be spoken.
inline bool isInteractiveControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// The controls of a window that a screen reader has no name for, as "<class> <object name>":
// every interactive control (buttons, edits, memos, combo boxes, spin boxes, item views,
// sliders) whose accessible name, as the accessibility layer reports it, is blank. A name
// may come from setAccessibleName, a button's caption or a label tied with setBuddy. Parts
// of another control (a table's header or corner button, a combo box's edit, scroll bars)
// are spoken with that control and are not listed on their own; nor are Qt's own inner
// controls (object names beginning with "qt_", such as a toolbar's overflow button), which
// the program does not make. Hidden controls count too: they are shown later.
//
//     const QStringList unnamed = controlsWithoutAccessibleName(&window);
//     QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
inline QStringList controlsWithoutAccessibleName(const QWidget* window)
{
    const auto partOfAnotherControl = [window](const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            if (isInteractiveControl(p))
                return true;
        }
        return false;
    };
    QStringList unnamed;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!isInteractiveControl(w) || partOfAnotherControl(w) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            unnamed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
    return unnamed;
}
