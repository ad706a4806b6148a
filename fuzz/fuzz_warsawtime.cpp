// utctowawa: service timestamps in every ISO 8601 form it accepts, as Warsaw time.
//
// Input: the timestamp text (UTF-8).

#include "FuzzSupport.h"
#include "browser/MessageFields.h"
#include "service/WarsawTime.h"
#include "store/AppError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(fuzz::bytes(data, size));
    QString result;
    try {
        result = utctowawa(input);
    } catch (const AppError&) {
        FUZZ_CHECK(!input.trimmed().isEmpty());
        // The callers' cuts fail the same way, so their fields stay blank.
        bool raised = false;
        try {
            warsawDate(input);
        } catch (const AppError&) {
            raised = true;
        }
        FUZZ_CHECK(raised);
        return 0;
    }
    if (input.trimmed().isEmpty()) {
        FUZZ_CHECK(result.isEmpty());
        return 0;
    }

    // The fixed layout the grid, the reading pane and forwarded e-mails cut their fields from.
    static const QRegularExpression layout(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}$"));
    FUZZ_CHECK_DETAIL(layout.match(result).hasMatch(), input + QStringLiteral(" -> ") + result);
    FUZZ_CHECK(result.size() == 29);

    // Converting it again changes nothing: the text names the same instant at the same offset.
    FUZZ_CHECK_DETAIL(utctowawa(result) == result, result);
    // A valid date and time that Qt reads the same way, at Warsaw's offset for that instant
    // (Qt's calendar has no year 0).
    if (!result.startsWith(QLatin1String("0000"))) {
        const QDateTime local = QDateTime::fromString(result, Qt::ISODateWithMs);
        FUZZ_CHECK_DETAIL(local.isValid(), result);
        static const QTimeZone warsaw(QByteArrayLiteral("Europe/Warsaw"));
        FUZZ_CHECK_DETAIL(local.offsetFromUtc() / 60 == warsaw.offsetFromUtc(local) / 60, result);
    }
    FUZZ_CHECK(warsawDate(input) == result.left(10));
    return 0;
}
