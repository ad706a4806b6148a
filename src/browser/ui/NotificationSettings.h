#pragma once

#include <QDialog>

class QSpinBox;

// The "Powiadomienia" window of the main menu's "Ustawienia": how often the mailboxes are
// checked in the background ("Sprawdzaj skrzynki co N minut"; 0 turns the checks off, and no
// value below the minimum is accepted).
class NotificationSettings : public QDialog
{
    Q_OBJECT
public:
    explicit NotificationSettings(int minutes, QWidget* parent = nullptr);

    // The minutes chosen: 0, or at least MailboxChecker::MinimumMinutes.
    int minutes() const;

    QSpinBox* se_minutes = nullptr;
};
