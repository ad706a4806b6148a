#pragma once

#include <QKeyEvent>

// The keys that ask for a view's context menu from the keyboard: the Menu key and Shift+F10.
// Qt turns neither into a context menu event on every platform, so views check for them.
inline bool isMenuKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}
