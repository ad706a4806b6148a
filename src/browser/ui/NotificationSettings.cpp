/*
 * Asks for the number of minutes between mailbox checks. The constructor fills the spin box from
 * the current setting, and the caller reads the choice back through minutes(), which raises values
 * that are too small.
 */
#include "browser/ui/NotificationSettings.h"

#include "browser/MailboxChecker.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

NotificationSettings::NotificationSettings(int minutes, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Powiadomienia"));
    setObjectName(QStringLiteral("NotificationSettings"));
    se_minutes = new QSpinBox(this);
    se_minutes->setObjectName(QStringLiteral("se_minutes"));
    se_minutes->setAccessibleName(QStringLiteral("Sprawdzaj skrzynki co N minut"));
    // The range is 0 to 1440, one whole day. The spin box shows its special text at the minimum,
    // so 0 reads "nigdy".
    se_minutes->setRange(0, 24 * 60);
    se_minutes->setSpecialValueText(QStringLiteral("nigdy"));
    // A negative setting counts as 0, checks off.
    se_minutes->setValue(qMax(minutes, 0));

    auto* before = new QLabel(QStringLiteral("Sprawdzaj skrzynki co"), this);
    before->setBuddy(se_minutes);
    auto* row = new QHBoxLayout;
    row->addWidget(before);
    row->addWidget(se_minutes);
    row->addWidget(new QLabel(QStringLiteral("minut"), this));
    auto* hint = new QLabel(
        QStringLiteral("0 wyłącza sprawdzanie; najkrócej co %1 minut.").arg(MailboxChecker::MinimumMinutes), this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Anuluj"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

// The spin box lets one type values between 0 and the minimum, so they are raised here: with a
// minimum of 5, 3 would give 5, while 0 stays 0.
int NotificationSettings::minutes() const
{
    const int value = se_minutes->value();
    return value == 0 ? 0 : qMax(value, int(MailboxChecker::MinimumMinutes));
}
