#pragma once

#include "store/ForwardLog.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

// The forward history of one message: every attempt with its time, sender, recipients and
// result. Its opener fills fwd_rec, fwd_temat and fwd_from and shows it modally; with no
// records it closes at once.
class Tfm_fwd_history : public QDialog
{
    Q_OBJECT
public:
    explicit Tfm_fwd_history(QWidget* AOwner);
    ~Tfm_fwd_history() override;

    QList<Tfwd_rec> fwd_rec;
    QString fwd_temat; // the message's subject
    QString fwd_from;  // the message's sender

    QWidget* Panel1 = nullptr; // the top panel
    QLabel* Label1 = nullptr;
    QLineEdit* ed_subj = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* ed_from = nullptr;
    QTableWidget* sg1 = nullptr;

    // A column's width for its texts: the widest (header included, each cell in its own
    // font) plus 8 pixels, at least 10 + 8.
    int contentWidth(int col) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    void done(int result) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();

    bool m_shown = false;
};
