/*
 * Converts letters between the struct, the JSON of the local draft and the messages the service
 * returns. toJson() and fromJson() mirror each other member by member, so a new field has to be
 * added to both or it is lost on reload. replyTo() and letterFromDraft() start a letter from the
 * service's JSON and raise AppError when the essentials are missing. cleanedLine() is the filter
 * they share for outside text shown on one line.
 */
#include "sending/Letter.h"

#include "browser/MessageFields.h"
#include "sending/LetterLimits.h"
#include "store/AppError.h"

#include <QJsonArray>

namespace {

// A member that is missing or is not a string reads as an empty text, so incomplete JSON still
// loads.
QString member(const QJsonObject& json, const char* name)
{
    return json.value(QLatin1String(name)).toString();
}

// Covers embeddings and overrides (U+202A to U+202E), isolates (U+2066 to U+2069) and the three
// direction marks. They are invisible, yet can make a text appear in a different order from the
// one stored.
bool reordersText(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace

QJsonObject Letter::toJson() const
{
    QJsonArray recipients;
    for (const LetterRecipient& r : to)
        recipients.append(QJsonObject{{QStringLiteral("address"), r.address}, {QStringLiteral("name"), r.name}});
    QJsonArray attached;
    for (const LetterFile& f : files) {
        // The size is stored as a double, which holds whole numbers exactly up to 2^53, far above
        // the file size limit.
        attached.append(QJsonObject{{QStringLiteral("path"), f.path},
                                    {QStringLiteral("attachmentId"), f.attachmentId},
                                    {QStringLiteral("name"), f.name},
                                    {QStringLiteral("size"), double(f.size)}});
    }
    return QJsonObject{{QStringLiteral("mailbox"), mailbox},
                       {QStringLiteral("to"), recipients},
                       {QStringLiteral("subject"), subject},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("caseId"), caseId},
                       {QStringLiteral("threadId"), threadId},
                       {QStringLiteral("refToMessageId"), refToMessageId},
                       {QStringLiteral("files"), attached}};
}

Letter Letter::fromJson(const QJsonObject& json)
{
    Letter letter;
    letter.mailbox = member(json, "mailbox");
    for (const QJsonValue& r : json.value(QStringLiteral("to")).toArray())
        letter.to.append(LetterRecipient{member(r.toObject(), "address"), member(r.toObject(), "name")});
    letter.subject = member(json, "subject");
    letter.text = member(json, "text");
    letter.caseId = member(json, "caseId");
    letter.threadId = member(json, "threadId");
    letter.refToMessageId = member(json, "refToMessageId");
    for (const QJsonValue& f : json.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = f.toObject();
        letter.files.append(LetterFile{member(file, "path"), member(file, "attachmentId"), member(file, "name"),
                                       qint64(file.value(QStringLiteral("size")).toDouble())});
    }
    return letter;
}

Letter replyTo(const JsonValue& message, const QString& mailbox)
{
    const JsonValue& metadata = jsonMember(message, "messageMetadata");
    const QString address = jsonStringOr(jsonMember(metadata, "from"), "eDeliveryAddress").trimmed();
    const QString id = jsonStringOr(metadata, "messageId");
    // Both are needed: the address becomes the only recipient, and the id becomes refToMessageId.
    if (address.isEmpty() || id.isEmpty())
        throw AppError(QStringLiteral("Na tę wiadomość nie można odpowiedzieć: nie podaje adresu nadawcy."));

    Letter reply;
    reply.mailbox = mailbox;
    const QString name = cleanedLine(sendertext(message));
    // A name that merely repeats the address is stored as empty, so the address is not kept twice.
    reply.to.append(LetterRecipient{address, name == address ? QString() : name});
    QString subject = cleanedLine(jsonStringOr(metadata, "subject"));
    // The comparison ignores case, so a subject "ODP: Umowa" stays as it is instead of gaining a
    // second prefix.
    if (!subject.startsWith(QStringLiteral("Odp:"), Qt::CaseInsensitive))
        subject = QStringLiteral("Odp: ") + subject;
    // Cut after the prefix is added, so the prefix counts towards the limit: a subject of 255
    // characters loses its last five. With an empty subject, trimmed() leaves just "Odp:".
    reply.subject = subject.left(LetterLimits::MaxSubject).trimmed();
    reply.threadId = jsonStringOr(metadata, "threadId");
    reply.refToMessageId = id;
    reply.caseId = cleanedLine(jsonStringOr(metadata, "caseId"));
    return reply;
}

Letter letterFromDraft(const JsonValue& draft, const QString& mailbox)
{
    // A list stands for its first element, and a single object is taken as the draft itself. An
    // empty list is passed on unchanged to the metadata check below.
    const JsonValue& message = draft.is_array() && !draft.empty() ? draft.front() : draft;
    const JsonValue& metadata = jsonMember(message, "messageMetadata");
    if (!metadata.is_object())
        throw AppError(QStringLiteral("Usługa nie podała treści wersji roboczej."));
    Letter letter;
    letter.mailbox = mailbox;
    const JsonValue& to = jsonMember(metadata, "to");
    // The conditional yields a temporary copy, which the loop keeps alive until it ends. A value
    // that is not an array gives no recipients.
    for (const JsonValue& r : to.is_array() ? to : JsonValue::array()) {
        const QString address = jsonStringOr(r, "eDeliveryAddress").trimmed();
        if (!address.isEmpty())
            letter.to.append(LetterRecipient{address, {}});
    }
    letter.subject = jsonStringOr(metadata, "subject");
    letter.text = jsonStringOr(message, "textBody");
    letter.caseId = jsonStringOr(metadata, "caseId");
    letter.threadId = jsonStringOr(metadata, "threadId");
    letter.refToMessageId = jsonStringOr(metadata, "refToMessageId");
    const JsonValue& attachments = jsonMember(message, "attachments");
    for (const JsonValue& a : attachments.is_array() ? attachments : JsonValue::array()) {
        const JsonValue& fileMetadata = jsonMember(jsonMember(a, "file"), "fileMetadata");
        LetterFile file;
        file.attachmentId = jsonStringOr(a, "attachmentId");
        file.name = cleanedLine(jsonStringOr(fileMetadata, "filename"));
        file.size = jsonInt64Or(fileMetadata, "size");
        // These files have no path, so the id is the only handle on them; without it the entry
        // could not be named in a later request and is left out.
        if (!file.attachmentId.isEmpty())
            letter.files.append(file);
    }
    return letter;
}

// Works on code points, so a character stored as a surrogate pair stays whole. A blank is only
// remembered when met and written just before the next visible character, which joins runs and
// drops blanks at both ends in one pass: " AB \n CD " becomes "AB CD".
QString cleanedLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (char32_t c : text.toUcs4()) {
        // Skipped without touching blank, so a mark sitting between two spaces does not break the
        // run and produce two spaces.
        if (reordersText(c))
            continue;
        const bool space = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || QChar::isSpace(c);
        if (space) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out.append(QLatin1Char(' '));
        blank = false;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}
