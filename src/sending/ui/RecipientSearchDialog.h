#pragma once

#include "sending/AddressSearch.h"
#include "sending/Letter.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The search of the service's address database for a recipient: by a firm's or an office's
// name, a person's name, NIP, REGON, KRS or PESEL. Each address found shows its holder, whether
// it can receive letters and the service's warning; one that cannot receive is not offered.
// The search runs as a job: the window stays usable and a new search replaces the one under way.
class RecipientSearchDialog : public QDialog
{
    Q_OBJECT
public:
    // mailbox: the identity of the mailbox that searches (the letter's sender).
    RecipientSearchDialog(ServiceAccess& service, const QString& mailbox, QWidget* parent);

    void search();
    // Adds the current address to the letter, unless it cannot receive.
    void addCurrent();
    AddressSearch& searcher() { return m_search; }

    QComboBox* cbRodzaj = nullptr;
    QLineEdit* edSzukaj = nullptr;
    QLineEdit* edNazwisko = nullptr;
    QPushButton* btnSzukaj = nullptr;
    QTreeWidget* tvWyniki = nullptr;
    QLabel* lbStan = nullptr;
    QPushButton* btnDodaj = nullptr;
    QPushButton* btnZamknij = nullptr;

Q_SIGNALS:
    void recipientChosen(const LetterRecipient& recipient);

private:
    void kindChanged();
    void showAnswer(const AddressAnswer& answer);

    AddressSearch m_search;
    QString m_mailbox;
    QList<AddressHit> m_hits;
};
