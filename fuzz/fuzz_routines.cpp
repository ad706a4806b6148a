// The small routines that take text from outside: attachment file names (safefilename), the
// address checks (isvalidemail, isvalidemaillist, extractemail, contactname), the e-Delivery
// address check (veraddr), the configuration's Base64 (decodeStoredText) and base64url.
//
// Input: byte 0 picks the routine, the rest is its text (UTF-8).

#include "FuzzSupport.h"
#include "mailboxes/EDeliveryAddress.h"
#include "store/Config.h"
#include "store/Routines.h"

#include <QRegularExpression>

namespace {

void checkSafeFileName(const QString& name)
{
    const QString cleaned = safefilename(name, QLatin1Char('_'));
    // A name a file can be created under, inside the folder it is meant for.
    FUZZ_CHECK(!cleaned.isEmpty());
    FUZZ_CHECK_DETAIL(cleaned.toUtf8().size() <= 255, QString::number(cleaned.toUtf8().size()));
    for (QChar c : cleaned)
        FUZZ_CHECK_DETAIL(c.unicode() >= 32 && !QStringLiteral("\"*/:<>?\\|").contains(c), cleaned);
    FUZZ_CHECK(cleaned != QLatin1String(".") && cleaned != QLatin1String(".."));
    // The name survives the file system's own encoding unchanged.
    FUZZ_CHECK_DETAIL(QString::fromUtf8(cleaned.toUtf8()) == cleaned, cleaned);
    // A clean name stays as it is (cutting a long name can leave a dot or a blank at the cut).
    FUZZ_CHECK(safefilename(cleaned, QLatin1Char('_')) == cleaned || cleaned.endsWith(QLatin1Char('.')) ||
               trimControl(cleaned) != cleaned || cleaned.contains(QLatin1String("..")));
}

void checkCut(const QString& name, int maxBytes)
{
    const QString cut = cutToUtf8Bytes(name, maxBytes);
    FUZZ_CHECK(cut.toUtf8().size() <= maxBytes || name.toUtf8().size() <= maxBytes);
    if (name.toUtf8().size() <= maxBytes)
        FUZZ_CHECK(cut == name);
}

void checkAddresses(const QString& text)
{
    static const QRegularExpression bracketed(QStringLiteral("<\\s*[^<>]+\\s*>"));
    const QString address = extractemail(text);
    FUZZ_CHECK(!address.contains(QLatin1Char('<')) && !address.contains(QLatin1Char('>')) ||
               !text.contains(bracketed));
    const bool valid = isvalidemail(text);
    if (valid) {
        // One address: one at sign, no blanks, a dotted domain.
        FUZZ_CHECK_DETAIL(address.count(QLatin1Char('@')) == 1, address);
        for (QChar c : address)
            FUZZ_CHECK_DETAIL(c.unicode() > 32 && c.unicode() < 127, address);
        FUZZ_CHECK(address.mid(address.indexOf(QLatin1Char('@'))).contains(QLatin1Char('.')));
        FUZZ_CHECK(isvalidemail(address));
    }
    // A list is valid exactly when every comma-separated piece is.
    bool all = true;
    for (const QString& piece : text.split(QLatin1Char(',')))
        all = all && isvalidemail(trimControl(piece));
    FUZZ_CHECK(isvalidemaillist(text) == (text.isEmpty() || all));
    if (!text.contains(QLatin1Char(',')))
        FUZZ_CHECK(isvalidemaillist(text) == (text.isEmpty() || isvalidemail(trimControl(text))));
}

void checkContactName(const QString& text)
{
    const QString name = contactname(text);
    // Nothing that could end the display name or start an address part survives; a name
    // that needs them is quoted as a whole.
    const QString inner = name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')) && name.size() >= 2
                              ? name.mid(1, name.size() - 2)
                              : name;
    for (QChar c : QStringLiteral("()<>[]{}.,;:\\\"@"))
        FUZZ_CHECK_DETAIL(!inner.contains(c), name);
    for (QChar c : inner)
        FUZZ_CHECK_DETAIL(c != QLatin1Char('\r') && c != QLatin1Char('\n') || name.startsWith(QLatin1Char('"')), name);
}

void checkAddressCheck(const QString& text)
{
    if (!veraddr(text))
        return;
    static const QRegularExpression form(QStringLiteral("^AE:PL-[0-9]{5}-[0-9]{5}-[A-Z]{5}-[0-9]{2}$"));
    const QString address = trimControl(text);
    FUZZ_CHECK_DETAIL(form.match(address).hasMatch(), address);
    // The check digits fit one value only.
    for (int other = 0; other < 100; ++other) {
        const QString changed =
            address.left(address.size() - 2) + QStringLiteral("%1").arg(other, 2, 10, QLatin1Char('0'));
        FUZZ_CHECK_DETAIL(veraddr(changed) == (changed == address), changed);
    }
}

void checkStoredText(const QString& text, const QByteArray& raw)
{
    // Whatever is stored comes back: the round trip of every text, Polish letters included.
    FUZZ_CHECK(decodeStoredText(encodeStoredText(text)) == text);
    // A damaged value decodes to something, quietly, as the loader expects.
    const QString decoded = decodeStoredText(QString::fromLatin1(raw));
    FUZZ_CHECK(decoded.size() <= raw.size());
    const QString url = base64url(QString::fromLatin1(raw));
    FUZZ_CHECK(!url.contains(QLatin1Char('+')) && !url.contains(QLatin1Char('/')) && !url.contains(QLatin1Char('=')));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray raw = fuzz::bytes(data + 1, size - 1);
    const QString text = QString::fromUtf8(raw);
    switch (data[0] % 6) {
    case 0:
        checkSafeFileName(text);
        // Text that is not UTF-8, as a broken sender's name may be, read as Latin-1 instead.
        checkSafeFileName(QString::fromLatin1(raw));
        break;
    case 1:
        checkCut(text, 1 + data[0] / 6 * 6);
        checkCut(text, 255);
        break;
    case 2:
        checkAddresses(text);
        break;
    case 3:
        checkContactName(text);
        break;
    case 4:
        checkAddressCheck(text);
        break;
    default:
        checkStoredText(text, raw);
        break;
    }
    return 0;
}
