// What the browser makes of attachments and moves: a message's "attachments" array, the
// Base64 content of a download answer (wrapped in lines or not), the sender's file names as
// local files, their display names and danger check, and the body of a move.
//
// Input: byte 0 picks the part, byte 1 a length where one is needed; the rest is the input.

#include "FuzzSupport.h"
#include "browser/Attachments.h"
#include "browser/MessageMoves.h"
#include "store/AppError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Whatever the sender named a file, it is written inside the folder meant for it.
void checkLocalName(const QString& filename)
{
    static QTemporaryDir folder;
    const QString name = localFileName(filename);
    FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)));
    FUZZ_CHECK(name.toUtf8().size() <= 255);
    try {
        const QString path = localFilePath(folder.path(), filename);
        FUZZ_CHECK_DETAIL(QFileInfo(path).absolutePath() == QDir(folder.path()).absolutePath(), path);
        // The same name (one left without any, "file_" and the uptime, may have moved on).
        FUZZ_CHECK(QFileInfo(path).fileName() == name || name.startsWith(QLatin1String("file_")));
    } catch (const AppError& e) {
        FUZZ_CHECK_DETAIL(false, e.message()); // the cleaned name always lies inside
    }
    // A name that would run when opened is recognised whatever its letter case.
    if (isdanger(name))
        FUZZ_CHECK(isdanger(name.toUpper()) && isdanger(name.toLower()));
}

void checkList(const QByteArray& text)
{
    JsonValue list;
    if (!parseJson(text, list))
        return;
    const QList<TMsgFileList> entries = readAttachments(list, 1, QStringLiteral("MSG-1"));
    FUZZ_CHECK(entries.size() == (list.is_array() ? qsizetype(list.size()) : 0));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TMsgFileList& entry = entries.at(i);
        FUZZ_CHECK(entry.mbox_idx == 1 && entry.messageid == QLatin1String("MSG-1"));
        // Each field is the element's own member, or blank.
        const JsonValue& element = list[size_t(i)];
        FUZZ_CHECK(entry.attachmentId == jsonStringOr(element, "attachmentId"));
        if (!entry.filename.isEmpty())
            FUZZ_CHECK(entry.filename ==
                       jsonString(jsonObject(jsonObject(element, "file"), "fileMetadata"), "filename"));
        checkLocalName(entry.filename);
    }
}

void checkContent(const QByteArray& text)
{
    JsonValue answer;
    if (!parseJson(text, answer))
        return;
    const QByteArray content = attachmentContent(answer);
    if (content.isEmpty())
        return;
    // Only Base64 gives bytes: the text without its line breaks is the content's encoding.
    QString encoded = jsonString(jsonObject(answer, "file"), "file");
    encoded.remove(QRegularExpression(QStringLiteral("[\\r\\n \\t]")));
    const QByteArray again = content.toBase64();
    FUZZ_CHECK_DETAIL(QByteArray::fromBase64(encoded.toLatin1()) == content, encoded.left(200));
    FUZZ_CHECK(again.size() <= encoded.size() + 3);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 2, size - 2);
    switch (data[0] % 5) {
    case 0:
        checkList(rest);
        break;
    case 1:
        checkContent(rest);
        break;
    case 2:
        checkLocalName(QString::fromUtf8(rest));
        break;
    case 3: {
        const int length = data[1] % 64;
        const QString shown = ShortenFileName(QString::fromUtf8(rest), length);
        FUZZ_CHECK(shown.toUcs4().size() <= qMax(length, 3));
        break;
    }
    default: {
        // The move body names exactly the label, in ASCII, whatever the label holds.
        const QString label = QString::fromUtf8(rest);
        const QString body = moveBody(label);
        for (QChar c : body)
            FUZZ_CHECK(c.unicode() < 128);
        JsonValue parsed;
        FUZZ_CHECK(parseJson(body.toUtf8(), parsed));
        const JsonValue expected = JsonValue::array(
            {JsonValue{{"op", "add"}, {"path", "labels"}, {"value", JsonValue::array({label.toStdString()})}}});
        FUZZ_CHECK(parsed == expected);
        break;
    }
    }
    return 0;
}
