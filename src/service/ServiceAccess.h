#pragma once

#include <QObject>

// The program's access to the e-Delivery service: clock offset, tokens, request gateway.
class ServiceAccess : public QObject
{
    Q_OBJECT
public:
    explicit ServiceAccess(QObject* parent = nullptr);

    // Starts measuring the clock offset without blocking; service calls wait for it.
    void startClockQuery();

Q_SIGNALS:
    // A line for the reading pane's body text.
    void memoLine(const QString& text);
};
