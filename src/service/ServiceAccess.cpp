#include "service/ServiceAccess.h"

ServiceAccess::ServiceAccess(QObject* parent) : QObject(parent)
{
}

void ServiceAccess::startClockQuery()
{
}
