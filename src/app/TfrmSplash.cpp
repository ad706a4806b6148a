#include "app/TfrmSplash.h"

#include <QLabel>
#include <QTimer>

TfrmSplash* frmSplash = nullptr;

TfrmSplash::TfrmSplash(QWidget* AOwner) : QWidget(AOwner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    FImage = new QLabel(this);
    FTimer = new QTimer(this);
    FTimer->setInterval(2000);
    connect(FTimer, &QTimer::timeout, this, &TfrmSplash::SplashTimer);
    connect(this, &QObject::destroyed, [] { frmSplash = nullptr; });
    FTimer->start();
}

void TfrmSplash::SplashTimer()
{
    FTimer->stop();
    frmSplash = nullptr;
    close();
}
