#pragma once

#include "browser/MessageSearch.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Szukaj we wszystkich skrzynkach": the words to look for and the optional narrowing: the
// mailboxes and folders searched (none ticked: all), the sender, the subject, the case
// reference, three date ranges, letters with attachments, letters not received yet. Search
// accepts the window; query() is what to search for.
class SearchDialog : public QDialog
{
    Q_OBJECT
public:
    struct Choice
    {
        QString caption;
        QString value; // a mailbox's identity, a folder's label
    };
    // mailboxes and folders to choose from; the window starts filled with query.
    SearchDialog(const QList<Choice>& mailboxes, const QList<Choice>& folders, const SearchQuery& query,
                 QWidget* parent);

    SearchQuery query() const;
    void setQuery(const SearchQuery& query);
    // Empties every field and unticks everything.
    void clear();

    QLineEdit* edTekst = nullptr;
    QListWidget* lbSkrzynki = nullptr;
    QListWidget* lbFoldery = nullptr;
    QLineEdit* edNadawca = nullptr;
    QLineEdit* edTemat = nullptr;
    QLineEdit* edZnak = nullptr;
    QDateEdit* dtWyslanaOd = nullptr;
    QDateEdit* dtWyslanaDo = nullptr;
    QDateEdit* dtDoreczonaOd = nullptr;
    QDateEdit* dtDoreczonaDo = nullptr;
    QDateEdit* dtOdebranaOd = nullptr;
    QDateEdit* dtOdebranaDo = nullptr;
    QCheckBox* cbZalaczniki = nullptr;
    QCheckBox* cbNieodebrane = nullptr;
    QLabel* lbUwaga = nullptr;
    QPushButton* btnSzukaj = nullptr;
    QPushButton* btnWyczysc = nullptr;
    QPushButton* btnAnuluj = nullptr;

    // The first day a date field can hold stands for "no limit".
    static QDate openDate() { return QDate(2000, 1, 1); }

private:
    void trySearch();
    QDateEdit* dateField(const QString& name, const QString& accessible);
};
