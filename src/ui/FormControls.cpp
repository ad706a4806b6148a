/*
 * Gives forms a common font and builds buttons whose object name, picture and texts come from the
 * caller. The buttons are created without a parent, so the caller or its layout must take
 * ownership.
 */
#include "ui/FormControls.h"

#include <QIcon>
#include <QPushButton>
#include <QToolButton>

void setFormFont(QWidget* form)
{
    QFont font = form->font();
    font.setFamilies({QStringLiteral("Segoe UI")});
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, keep the size independent of the screen's logical DPI.
    font.setPixelSize(12);
    form->setFont(font);
}

QPushButton* pictureButton(const QString& name, const QString& caption, const QString& picture)
{
    auto* button = new QPushButton(QIcon(picture), caption);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QToolButton* speedButton(const QString& name, const QString& picture, const QString& hint)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(QIcon(picture));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    return button;
}
