#pragma once

#include <QDialog>

// The About window.
class TFormAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* AOwner);
    static void ShowAbout(QWidget* AOwner);
};
