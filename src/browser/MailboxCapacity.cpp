/*
 * Reads a mailbox's used and total megabytes out of a JSON settings answer and words them for
 * display. The request is started by startCapacityQuery; once that job has finished, capacityOf
 * passes its answer to readCapacity, whose result capacityText can format. A failed request and an
 * unusable answer both end as an empty optional, so callers have a single case to handle.
 */
#include "browser/MailboxCapacity.h"

#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QLocale>

#include <cmath>

namespace {

std::optional<double> megabytes(const JsonValue& settings, const char* name)
{
    if (!settings.is_object())
        return std::nullopt;
    const auto it = settings.find(name);
    if (it == settings.end())
        return std::nullopt;
    double value = 0;
    if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        bool ok = false;
        QString text = QString::fromStdString(it->get<std::string>()).trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        value = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!(value >= 0) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<MailboxCapacity> readCapacity(const JsonValue& settingsAnswer)
{
    if (!settingsAnswer.is_object())
        return std::nullopt;
    const auto it = settingsAnswer.find("settings");
    if (it == settingsAnswer.end())
        return std::nullopt;
    const std::optional<double> used = megabytes(*it, "usedCapacity");
    const std::optional<double> total = megabytes(*it, "totalCapacity");
    // A zero total is refused because capacityText divides by it.
    if (!used || !total || *total <= 0)
        return std::nullopt;
    return MailboxCapacity{*used, *total};
}

QString capacityText(const MailboxCapacity& capacity)
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    const auto mb = [&](double value) {
        // Whole values show no decimals and others show one: 1024.0 gives no fraction, 12.5 gives
        // "12,5".
        QString text = polish.toString(value, 'f', value == std::floor(value) ? 0 : 1);
        return text + QStringLiteral(" MB");
    };
    // Rounded to the nearest whole: 12.5 of 1024 is 1.22, shown as 1.
    const int percent = int(std::lround(100.0 * capacity.usedMB / capacity.totalMB));
    return QStringLiteral("Zajęte %1 z %2 (%3%)").arg(mb(capacity.usedMB), mb(capacity.totalMB)).arg(percent);
}

QString answerWarning(const JsonValue& answer)
{
    return jsonStringOr(answer, "warning").trimmed();
}

ServiceJob* startCapacityQuery(ServiceAccess& service, const QString& mailbox, QObject* parent)
{
    return service.startQuietRequest(service.mailboxUrl(indexOfMailbox(mailbox)) + QStringLiteral("/settings"), mailbox,
                                     parent);
}

std::optional<MailboxCapacity> capacityOf(const ServiceJob& job)
{
    const QuietAnswer answer = ServiceAccess::quietAnswer(job);
    if (!answer.ok())
        return std::nullopt;
    return readCapacity(answer.json);
}
