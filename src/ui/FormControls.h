#pragma once

#include <QString>

class QPushButton;
class QToolButton;
class QWidget;

// What the program's forms have in common: their font and their picture buttons.

// Segoe UI at 12 pixels, the desktop's sans face standing in where Segoe UI is missing.
void setFormFont(QWidget* form);

// A button with a caption and a picture from the resources. It never becomes the default
// button: Enter in an edit must not press a button behind the user's back.
QPushButton* pictureButton(const QString& name, const QString& caption, const QString& picture);

// A flat button that shows only a picture. The hint is its tooltip and also the name a
// screen reader speaks, since there is no caption to read.
QToolButton* speedButton(const QString& name, const QString& picture, const QString& hint);
