/*
 * Sets the window title of an otherwise plain dialog.
 */
#include "mailboxes/Tfm_mblist1.h"

Tfm_mblist1::Tfm_mblist1(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Skrytex - lista skrzynek"));
}
