#pragma once

#include <QDialog>

// The list of configured mailboxes.
class Tfm_mblist1 : public QDialog
{
    Q_OBJECT
public:
    explicit Tfm_mblist1(QWidget* AOwner);
};
