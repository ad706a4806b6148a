// GMime's headers come first: GLib names members "signals", which only the QT_NO_KEYWORDS
// build of Qt's headers leaves alone.
#include <gmime/gmime.h>

#include "forwarding/ForwardMail.h"

#include "store/AppError.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>

namespace {

// Owning pointers for GLib objects and strings.
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectUnref>;
struct GFree
{
    void operator()(gpointer p) const { g_free(p); }
};

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A text for one header: every control character, line breaks included, becomes a blank.
QByteArray headerText(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return clean.toUtf8();
}

// The body with LF line ends: the writer puts CR LF everywhere, and a CR of its own would
// be doubled.
QByteArray bodyBytes(const QString& body)
{
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.toUtf8();
}

void addAddresses(InternetAddressList* target, const QString& list)
{
    const QByteArray text = headerText(list);
    if (text.trimmed().isEmpty())
        return;
    GRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, text.constData()));
    if (!parsed)
        throw AppError(QStringLiteral("Niepoprawna lista adresów: ") + list);
    for (int i = 0; i < internet_address_list_length(parsed.get()); ++i)
        internet_address_set_charset(internet_address_list_get_address(parsed.get(), i), "utf-8");
    internet_address_list_append(target, parsed.get());
}

constexpr size_t MaxParameterName = 40;

// RFC 2045's token: printable ASCII without blanks and the special characters. Anything else
// in a type would go out as raw 8-bit header bytes.
bool isToken(const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (uchar(*c) <= 0x20 || uchar(*c) >= 0x7f || std::strchr("()<>@,;:\\\"/[]?=", *c))
            return false;
    }
    return *text != '\0';
}

// A parameter value that needs no encoding: printable ASCII, blanks allowed.
bool isPlainValue(const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (uchar(*c) < 0x20 || uchar(*c) >= 0x7f)
            return false;
    }
    return true;
}

GMimeContentType* contentTypeOf(const QString& given)
{
    const QByteArray text = headerText(given).trimmed();
    if (!text.isEmpty()) {
        GMimeContentType* type = g_mime_content_type_parse(nullptr, text.constData());
        const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
        const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
        // A file is a leaf: a container type would make readers look for parts inside it.
        if (media && subtype && isToken(media) && isToken(subtype) && g_ascii_strcasecmp(media, "multipart") != 0 &&
            g_ascii_strcasecmp(media, "message") != 0) {
            // Parameters are copied only when both name and value are plain: a sender's 8-bit
            // or special bytes would otherwise reach the header as they are. A name longer than
            // any real parameter's is dropped too: GMime 3.2 folds a long value under a name of
            // about 70 characters forever, growing the header until memory runs out.
            GMimeContentType* clean = g_mime_content_type_new(media, subtype);
            GMimeParamList* params = g_mime_content_type_get_parameters(type);
            for (int i = 0; params && i < g_mime_param_list_length(params); ++i) {
                GMimeParam* param = g_mime_param_list_get_parameter_at(params, i);
                const char* name = g_mime_param_get_name(param);
                const char* value = g_mime_param_get_value(param);
                if (name && value && isToken(name) && std::strlen(name) <= MaxParameterName && isPlainValue(value))
                    g_mime_content_type_set_parameter(clean, name, value);
            }
            g_object_unref(type);
            return clean;
        }
        if (type)
            g_object_unref(type);
    }
    return g_mime_content_type_new("application", "octet-stream");
}

void useUtf8(GMimeParamList* params, const char* name, GMimeParamEncodingMethod method)
{
    if (GMimeParam* param = params ? g_mime_param_list_get_parameter(params, name) : nullptr) {
        g_mime_param_set_charset(param, "UTF-8");
        g_mime_param_set_encoding_method(param, method);
    }
}

// The longest line of a part's headers as they would be written.
qsizetype longestHeaderLine(GMimeObject* object)
{
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    char* headers = g_mime_object_get_headers(object, options);
    g_mime_format_options_free(options);
    qsizetype longest = 0;
    for (const QByteArray& line : QByteArray(headers ? headers : "").split('\n'))
        longest = qMax(longest, QByteArray(line).replace("\r", "").size());
    g_free(headers);
    return longest;
}

GMimeObject* textPart(const QString& body)
{
    const QByteArray bytes = bodyBytes(body);
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), content.get());
    g_mime_text_part_set_charset(part, "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

GMimeObject* filePart(const ForwardMail::Attachment& file)
{
    GError* error = nullptr;
    GRef<GMimeStream> stream(g_mime_stream_fs_open(QFile::encodeName(file.path).constData(), O_RDONLY, 0, &error));
    if (!stream) {
        const QString reason = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        throw AppError(QStringLiteral("Nie można odczytać pliku ") + file.path + QStringLiteral(": ") + reason);
    }
    GMimePart* part = g_mime_part_new();
    GRef<GMimeContentType> type(contentTypeOf(file.contentType));
    g_mime_object_set_content_type(GMIME_OBJECT(part), type.get());
    GRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_part_set_filename(part, headerText(file.name).constData());
    // The standard form in the disposition; the content type's name as encoded words too, as
    // common mail programs write it, for readers that know no RFC 2231 parameters. GMime does
    // not fold a quoted value, so a name whose encoded words would make a header line longer
    // than 78 characters keeps the standard form there too.
    useUtf8(g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(part))),
            "filename", GMIME_PARAM_ENCODING_METHOD_RFC2231);
    GMimeParamList* typeParams = g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part)));
    useUtf8(typeParams, "name", GMIME_PARAM_ENCODING_METHOD_RFC2047);
    if (longestHeaderLine(GMIME_OBJECT(part)) > 78)
        useUtf8(typeParams, "name", GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return GMIME_OBJECT(part);
}

QByteArray messageIdDomain(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QByteArray domain = at >= 0 ? QUrl::toAce(address.mid(at + 1).trimmed()) : QByteArray();
    return domain.isEmpty() ? QByteArrayLiteral("localhost") : domain;
}

} // namespace

ForwardMail ForwardMail::fromComposed(const TMsgemail& composed, const Tsmtpcfg& cfg, const QString& version,
                                      const QDateTime& date)
{
    ForwardMail mail;
    mail.fromName = cfg.fromdsc.trimmed();
    mail.fromAddress = cfg.from.trimmed();
    mail.sendto = composed.sendto;
    mail.cc = composed.cc;
    mail.subject = composed.subject;
    mail.body = composed.msgbody;
    mail.mailer = QStringLiteral("Skrytex v") + version;
    mail.date = date;
    for (qsizetype i = 0; i < composed.files.size(); ++i) {
        mail.attachments.append(
            {QDir(composed.tmpdir).filePath(composed.files.at(i)), composed.files.at(i), composed.filetypes.value(i)});
    }
    return mail;
}

QByteArray ForwardMail::toMime() const
{
    initGMime();
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeObject* root = GMIME_OBJECT(message.get());

    InternetAddress* sender =
        internet_address_mailbox_new(headerText(fromName).constData(), headerText(fromAddress).constData());
    internet_address_set_charset(sender, "utf-8");
    internet_address_list_add(g_mime_message_get_from(message.get()), sender);
    g_object_unref(sender);
    addAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO), sendto);
    addAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_CC), cc);
    g_mime_message_set_subject(message.get(), headerText(subject).constData(), "utf-8");

    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTime();
    GDateTime* stamp = g_date_time_new_from_unix_local(when.toSecsSinceEpoch());
    g_mime_message_set_date(message.get(), stamp);
    g_date_time_unref(stamp);
    std::unique_ptr<char, GFree> id(g_mime_utils_generate_message_id(messageIdDomain(fromAddress).constData()));
    g_mime_message_set_message_id(message.get(), id.get());
    g_mime_object_set_header(root, "X-Mailer", headerText(mailer).constData(), "utf-8");
    g_mime_object_set_header(root, "X-Priority", "3 (Normal)", nullptr);

    GRef<GMimeObject> text(textPart(body));
    if (attachments.isEmpty()) {
        g_mime_message_set_mime_part(message.get(), text.get());
    } else {
        GRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), text.get());
        for (const Attachment& file : attachments) {
            GRef<GMimeObject> part(filePart(file));
            g_mime_multipart_add(mixed.get(), part.get());
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    // Room for the whole message at once: Base64 takes 4/3 of a file and its line ends.
    qint64 expected = 16384 + 3 * qint64(body.size());
    for (const Attachment& file : attachments)
        expected += QFileInfo(file.path).size() * 139 / 100;
    GRef<GMimeStream> out(
        g_mime_stream_mem_new_with_byte_array(g_byte_array_sized_new(guint(qMin<qint64>(expected, G_MAXUINT32)))));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out.get()), TRUE);
    const ssize_t written = g_mime_object_write_to_stream(root, options, out.get());
    g_mime_format_options_free(options);
    if (written < 0)
        throw AppError(QStringLiteral("Nie można utworzyć wiadomości email."));
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}
