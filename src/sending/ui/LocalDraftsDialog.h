#pragma once

#include <QDialog>

class LetterStore;
class QListWidget;
class QPushButton;

// The letters kept on this computer (not yet sent, or whose sending is unresolved), newest
// first: each shows its subject, recipients, mailbox and state. Enter opens one, Delete
// deletes one after asking.
class LocalDraftsDialog : public QDialog
{
    Q_OBJECT
public:
    LocalDraftsDialog(LetterStore& store, QWidget* parent);

    // The letter chosen to open (0: none).
    qint64 chosen() const { return m_chosen; }
    void reload();

    QListWidget* lvWersje = nullptr;
    QPushButton* btnOtworz = nullptr;
    QPushButton* btnUsun = nullptr;
    QPushButton* btnZamknij = nullptr;

private:
    void openCurrent();
    void deleteCurrent();

    LetterStore& m_store;
    qint64 m_chosen = 0;
};
