// A received message's evidence list, the mailbox settings with its capacity, the warning of
// list answers, the grid's daysToReceive and the quick filter's folding: any JSON answer, and
// the same bytes as a daysToReceive text and as what the user types into the filter.

#include "FuzzSupport.h"
#include "browser/DeemedDelivery.h"
#include "browser/Evidences.h"
#include "browser/MailboxCapacity.h"
#include "browser/QuickFilter.h"
#include "service/WarsawTime.h"

#include <QRegularExpression>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    JsonValue answer;
    if (parseJson(input, answer)) {
        // One entry per element of the "evidences" array, each described, its date either
        // Warsaw's fixed layout or empty.
        static const QRegularExpression layout(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
        const QList<Evidence> evidences = readEvidences(answer);
        const auto list = answer.is_object() ? answer.find("evidences") : answer.end();
        const qsizetype expected = answer.is_object() && list != answer.end() && list->is_array() ? qsizetype(list->size()) : 0;
        FUZZ_CHECK(evidences.size() == expected);
        for (const Evidence& e : evidences) {
            FUZZ_CHECK(!e.description.isEmpty());
            FUZZ_CHECK(e.description == evidenceDescription(e.code));
            FUZZ_CHECK_DETAIL(e.eventDate.isEmpty() || layout.match(e.eventDate).hasMatch(), e.eventDate);
            const QString normalized = normalizedEvidenceCode(e.code);
            FUZZ_CHECK(normalizedEvidenceCode(normalized) == normalized);
        }

        // A capacity is whole or absent, and never divides by nothing.
        if (const std::optional<MailboxCapacity> capacity = readCapacity(answer)) {
            FUZZ_CHECK(std::isfinite(capacity->usedMB) && capacity->usedMB >= 0);
            FUZZ_CHECK(std::isfinite(capacity->totalMB) && capacity->totalMB > 0);
            const QString shown = capacityText(*capacity);
            FUZZ_CHECK(!shown.isEmpty() && !shown.contains(QStringLiteral("nan"), Qt::CaseInsensitive) &&
                       !shown.contains(QStringLiteral("inf"), Qt::CaseInsensitive));
        }
        answerWarning(answer);
    }

    // daysToReceive: a count is never negative, and a pending notice with one falls that many
    // Warsaw days after today.
    const std::optional<int> days = daysToReceiveOf(text);
    if (days)
        FUZZ_CHECK(*days >= 0);
    constexpr qint64 now = 1790000000; // 2026-09-21, a fixed moment
    const DeemedDelivery deemed = deemedDeliveryOf(text, true, now);
    FUZZ_CHECK(deemed.isValid() == days.has_value());
    if (deemed.isValid()) {
        FUZZ_CHECK(deemed.daysLeft == *days);
        FUZZ_CHECK(deemed.date == warsawDateAt(now).addDays(*days));
        FUZZ_CHECK(!deemed.text().isEmpty());
    }
    FUZZ_CHECK(!deemedDeliveryOf(text, false, now).isValid());

    // Folding is stable, and a row always matches a filter typed from its own text.
    const QString folded = foldForFilter(text);
    FUZZ_CHECK(foldForFilter(folded) == folded);
    FUZZ_CHECK_DETAIL(QuickFilter(text).matches(folded), text);
    return 0;
}
