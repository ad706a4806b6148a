#include "app/TFormAbout.h"

TFormAbout::TFormAbout(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("O programie Skrytex"));
}

void TFormAbout::ShowAbout(QWidget* AOwner)
{
    TFormAbout about(AOwner);
    about.exec();
}
