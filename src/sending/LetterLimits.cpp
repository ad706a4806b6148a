/*
 * Checks a letter against the sending limits and works out the name a file is sent under.
 * letterProblems() passes one list through the checks of recipients, texts and files, so the user
 * gets the reasons together and in that order. The file check looks at the disk, so its result
 * describes the moment of the call. It compares names through sentFileName(), because two
 * different names on disk can become the same one when sent.
 */
#include "sending/LetterLimits.h"

#include "browser/MessageSummary.h"
#include "mailboxes/EDeliveryAddress.h"
#include "sending/Letter.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace LetterLimits;

namespace {

void checkRecipients(const Letter& letter, QStringList& problems)
{
    if (letter.to.isEmpty())
        problems << QStringLiteral("Podaj co najmniej jednego adresata.");
    if (letter.to.size() > MaxRecipients)
        problems
            << QStringLiteral("Za dużo adresatów: %1 (można najwyżej %2).").arg(letter.to.size()).arg(MaxRecipients);
    QSet<QString> seen;
    for (const LetterRecipient& r : letter.to) {
        const QString address = r.address.trimmed();
        // An entry gets at most one message: a malformed address given twice is reported as
        // malformed both times, not as a duplicate.
        if (!veraddr(address))
            problems << QStringLiteral("Adres „%1” nie jest poprawnym adresem do e-Doręczeń.").arg(address);
        else if (seen.contains(address))
            problems << QStringLiteral("Adres „%1” podano więcej niż raz.").arg(address);
        seen.insert(address);
    }
}

void checkTexts(const Letter& letter, QStringList& problems)
{
    if (letter.subject.trimmed().isEmpty())
        problems << QStringLiteral("Podaj temat wiadomości.");
    // size() counts UTF-16 units of the untrimmed text, so outer blanks count and a character
    // beyond U+FFFF counts as two.
    if (letter.subject.size() > MaxSubject)
        problems << QStringLiteral("Temat jest za długi: %1 znaków (można najwyżej %2).")
                        .arg(letter.subject.size())
                        .arg(MaxSubject);
    if (letter.text.size() > MaxText)
        problems << QStringLiteral("Treść jest za długa: %1 znaków (można najwyżej %2).")
                        .arg(letter.text.size())
                        .arg(MaxText);
}

void checkFiles(const Letter& letter, QStringList& problems)
{
    if (letter.files.size() > MaxFiles)
        problems
            << QStringLiteral("Za dużo załączników: %1 (można najwyżej %2).").arg(letter.files.size()).arg(MaxFiles);
    qint64 total = 0;
    // Keeps the message about the total for the case where no single file explains it. Two files
    // of 300 MiB pass one by one but exceed the 500 MiB limit together; one file of 600 MiB is
    // reported only by its own message.
    bool eachWithin = true;
    // Holds names in lower case, so Umowa.pdf and umowa.PDF clash. "a b.pdf" and "a_b.pdf" clash
    // as well, since the blank is sent as an underscore.
    QSet<QString> names;
    for (const LetterFile& file : letter.files) {
        if (file.onlyInService()) {
            // The service holds it already: only its size counts.
            names.insert(file.name.toLower());
            total += file.size;
            continue;
        }
        const QFileInfo info(file.path);
        // Opening the file is the actual test of whether it can be read. One that fails adds
        // neither its size nor its name to the later checks.
        QFile probe(file.path);
        if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
            problems << QStringLiteral("Nie można odczytać pliku „%1”.").arg(file.path);
            continue;
        }
        if (info.size() == 0)
            problems << QStringLiteral("Plik „%1” jest pusty.").arg(info.fileName());
        eachWithin = eachWithin && info.size() <= MaxFileSize;
        if (info.size() > MaxFileSize)
            problems << QStringLiteral("Plik „%1” jest za duży: %2 (można najwyżej %3).")
                            .arg(info.fileName(), polishSize(info.size()), polishSize(MaxFileSize));
        const QString name = sentFileName(file.path).toLower();
        if (names.contains(name))
            problems << QStringLiteral("Dwa załączniki mają tę samą nazwę: „%1”.").arg(sentFileName(file.path));
        names.insert(name);
        total += info.size();
    }
    if (total > MaxFileSize && eachWithin)
        problems << QStringLiteral("Załączniki razem są za duże: %1 (można najwyżej %2).")
                        .arg(polishSize(total), polishSize(MaxFileSize));
}

} // namespace

QStringList letterProblems(const Letter& letter)
{
    QStringList problems;
    checkRecipients(letter, problems);
    checkTexts(letter, problems);
    checkFiles(letter, problems);
    return problems;
}

// Characters are replaced one for one, so the length is unchanged until the cut: "Plan #2.pdf"
// becomes "Plan__2.pdf".
QString sentFileName(const QString& path)
{
    static const QString refused = QStringLiteral(":~\"#%&*<>?!/{|}\\");
    QString name = QFileInfo(path).fileName();
    for (QChar& c : name) {
        if (c.isSpace() || c.unicode() < 0x20 || refused.contains(c))
            c = QLatin1Char('_');
    }
    if (name.size() <= MaxFileName)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    // keep is the room for the extension and its dot. For "pdf" it is 4, so 124 characters of the
    // name plus ".pdf" make 128. A suffix of 16 or more characters is not treated as an extension,
    // and the name is simply cut.
    const qsizetype keep = suffix.size() < 16 ? suffix.size() + 1 : 0;
    return name.left(MaxFileName - keep) + (keep ? QLatin1Char('.') + suffix : QString());
}
