#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// The start-up picture: borderless, on top, closed by its own timer.
class TfrmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* AOwner);

private:
    void SplashTimer();

    QLabel* FImage = nullptr;
    QTimer* FTimer = nullptr;
};

// The splash window while it exists, else nullptr.
extern TfrmSplash* frmSplash;
