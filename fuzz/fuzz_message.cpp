// A full message (the answer of "/messages/<id>?format=full", or its cached copy) as the
// reading pane shows it. The copy is read back from the message cache, where the program
// keeps every delivered message, next to decoys that must never be shown in its place.
//
// Input: the message answer as JSON text.

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "browser/MessageFields.h"
#include "browser/MessageReader.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/MessageCache.h"

#include <QRegularExpression>

namespace {

const QString MessageId = QStringLiteral("A1B2C3D4-0001");
qint64 firstFuzzRow = 0;

std::optional<QString> guardedText(const std::function<QString()>& read)
{
    try {
        return read();
    } catch (const AppError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    fuzz::openThrowawayStore();
    // Copies of other messages, and of this id under the other mailbox, whose ids a loose
    // comparison would mix up with the one asked for.
    MessageCache cache(*f1);
    const QString decoy = QStringLiteral("[{\"textBody\": \"WRONG MESSAGE\"}]");
    cache.store(1, MessageId, decoy, 1);
    cache.store(0, QStringLiteral("A1B2C3D4-000_"), decoy, 1);
    cache.store(0, QStringLiteral("A1B2C3D4-0001%"), decoy, 1);
    cache.store(0, MessageId.toLower(), decoy, 1);
    firstFuzzRow = f1->FDConnection1.lastInsertRowId() + 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    JsonValue message;
    // Only a copy that is a JSON array counts as one; any other would send the reader to the
    // service, which is not what this target looks at.
    if (!parseJson(text, message) || !message.is_array())
        return 0;

    static ServiceAccess service;
    static MessageReader reader(service);
    MessageCache(*f1).store(0, MessageId, QString::fromUtf8(text), 2);
    // A cached copy is read before fetchLater returns: no request, no event loop.
    ShownMessage shown;
    reader.fetchLater(MessageId, mailboxUid(0), true, false, &reader,
                      [&shown](const ShownMessage& fetched, const QString&) { shown = fetched; });
    f1->FDConnection1.exec(QStringLiteral("DELETE FROM msg_cache WHERE id >= :first"),
                           {{QStringLiteral(":first"), firstFuzzRow}});

    FUZZ_CHECK(shown.fromCache && shown.obtained && shown.replacesBody);
    FUZZ_CHECK(shown.message == message);
    FUZZ_CHECK(shown.attachments.is_array());
    if (message.empty()) {
        FUZZ_CHECK(shown.body.isEmpty() && !shown.subject && !shown.sender);
        return 0;
    }
    // Every field is this message's own, read from its first element, or left unset.
    const JsonValue& m = message.front();
    FUZZ_CHECK(shown.body == jsonStringOr(m, "textBody"));
    FUZZ_CHECK(!shown.body.contains(QStringLiteral("WRONG MESSAGE")) || text.contains("WRONG MESSAGE"));
    const auto subject = guardedText([&] { return jsonString(jsonObject(m, "messageMetadata"), "subject"); });
    FUZZ_CHECK(shown.subject == subject);
    const QString sender = sendertext(m);
    FUZZ_CHECK(shown.sender.value_or(QString()) == sender);
    // A date of the Warsaw layout; blank only where the service sent a blank time.
    static const QRegularExpression date(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const std::pair<std::optional<QString>, const char*> dates[] = {{shown.arrival, "timestamp"},
                                                                    {shown.delivery, "receiptDate"}};
    for (const auto& [field, name] : dates) {
        if (field && field->isEmpty()) {
            const char* key = name;
            const auto sent = guardedText([&] { return jsonString(jsonObject(m, "messageMetadata"), key); });
            FUZZ_CHECK(sent && sent->trimmed().isEmpty());
        } else {
            FUZZ_CHECK(!field || date.match(*field).hasMatch());
        }
    }
    if (jsonHas(m, "attachments") && m["attachments"].is_array())
        FUZZ_CHECK(shown.attachments == m["attachments"]);
    else
        FUZZ_CHECK(shown.attachments.empty());
    return 0;
}
