#pragma once

#include <QObject>
#include <QString>

// The service's warning that a mailbox is nearly full, which list and evidence answers carry
// on every call: shown to the user once per run, in a plain notice. Connect the signals that
// carry it queued, so the notice opens after the call that brought it, never inside it.
class ServiceWarningNotice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool shown() const { return m_shown; }

public Q_SLOTS:
    void serviceWarning(const QString& text);

private:
    bool m_shown = false;
};
