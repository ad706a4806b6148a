#include "browser/MessageSummary.h"

#include "browser/MessageFields.h"

#include <QLocale>

namespace {

QString metadataTime(const JsonValue& message, const char* name)
{
    // The catch covers both the lookup and the date conversion, so one bad date costs only its own
    // row.
    try {
        return warsawDateTime(jsonString(jsonObject(message, "messageMetadata"), name));
    } catch (const AppError&) {
        return QString();
    }
}

QString row(const QString& caption, const QString& value)
{
    // Both values go into a single arg() call: with chained calls, a "%2" inside the caption would
    // be replaced too.
    return QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td></tr>\n")
        .arg(caption.toHtmlEscaped(), value.isEmpty() ? QStringLiteral("—") : value.toHtmlEscaped());
}

} // namespace

QString polishSize(qint64 bytes)
{
    // The locale is fixed, so the system's settings don't matter; units step by 1024: 1572864
    // bytes give "1,5 MB".
    return QLocale(QLocale::Polish, QLocale::Poland).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

MessageSummary summarizeMessage(const ShownMessage& shown, const QString& mailbox)
{
    MessageSummary summary;
    summary.mailbox = mailbox;
    summary.body = shown.body;
    summary.attachments = shown.msgfiles;
    summary.evidences = shown.evidences.value_or(QList<Evidence>());
    // front() on an empty array is undefined, so the summary ends here with the body, attachments
    // and evidences alone.
    if (!shown.message.is_array() || shown.message.empty())
        return summary;
    const JsonValue& m = shown.message.front();
    summary.sender = sendertext(m);
    summary.subject = shown.subject.value_or(QString());
    summary.arrival = metadataTime(m, "timestamp");
    summary.delivery = metadataTime(m, "receiptDate");
    // What was read before a failure stays: the sender's address, and the recipients up to the
    // unreadable one.
    try {
        const JsonValue& metadata = jsonObject(m, "messageMetadata");
        summary.senderAddress = jsonStringOr(jsonObject(metadata, "from"), "eDeliveryAddress");
        for (const JsonValue& to : jsonArray(metadata, "to"))
            summary.recipientAddresses << jsonStringOr(to, "eDeliveryAddress");
    } catch (const AppError&) {
    }
    // The loop runs to the end, so with several D.3 evidences the last in the list gives the date.
    for (const Evidence& evidence : summary.evidences)
        if (normalizedEvidenceCode(evidence.code) == QLatin1String("D.3"))
            summary.deemedDelivery = evidence.eventDate;
    return summary;
}

QString summaryHtml(const MessageSummary& s)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n<h2>%1</h2>\n<table>\n")
                       .arg(s.subject.isEmpty() ? QStringLiteral("(bez tematu)") : s.subject.toHtmlEscaped());
    html += row(QStringLiteral("Skrzynka:"), s.mailbox);
    html += row(QStringLiteral("Nadawca:"), s.sender);
    html += row(QStringLiteral("Adres nadawcy:"), s.senderAddress);
    html += row(QStringLiteral("Adresy odbiorców:"), s.recipientAddresses.join(QStringLiteral(", ")));
    html += row(QStringLiteral("Temat:"), s.subject);
    html += row(QStringLiteral("Data wpływu:"), s.arrival);
    html += row(QStringLiteral("Data doręczenia:"), s.delivery);
    html += row(QStringLiteral("Data uznania za doręczoną:"), s.deemedDelivery);
    html += QStringLiteral("</table>\n<h3>Dowody doręczenia</h3>\n");
    if (s.evidences.isEmpty())
        html += QStringLiteral("<p>—</p>\n");
    else {
        html += QStringLiteral("<ul>\n");
        for (const Evidence& e : s.evidences)
            html += QStringLiteral("<li>%1 (%2): %3</li>\n")
                        .arg(e.description.toHtmlEscaped(), e.code.toHtmlEscaped(), e.eventDate.toHtmlEscaped());
        html += QStringLiteral("</ul>\n");
    }
    html += QStringLiteral("<h3>Załączniki</h3>\n");
    if (s.attachments.isEmpty())
        html += QStringLiteral("<p>—</p>\n");
    else {
        html += QStringLiteral("<ul>\n");
        for (const TMsgFileList& a : s.attachments)
            html += QStringLiteral("<li>%1 (%2)</li>\n").arg(a.filename.toHtmlEscaped(), polishSize(a.size));
        html += QStringLiteral("</ul>\n");
    }
    // Escaping keeps markup in the body as visible text, and pre keeps its line breaks.
    html += QStringLiteral("<hr>\n<pre>%1</pre>\n</body></html>\n").arg(s.body.toHtmlEscaped());
    return html;
}
