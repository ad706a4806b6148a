/*
 * Holds the program's settings and fills them from defaults, an INI file and the command line. One
 * table maps each key to a member of Settings, and both the file and the options end in set(),
 * which looks the key up there, checks the value and stores it. fromArguments applies the sources
 * from weakest to strongest: defaults, then the file, then the options. URLs and the folder and
 * credential names are worked out on each call, so they follow later changes to the hosts or the
 * profile.
 */
#include "store/Settings.h"

#include "store/AppError.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <functional>
#include <map>

namespace {

// One entry of the key table. Either text gives access to a string member or number points at an
// int member; the other one stays empty.
struct Field
{
    std::function<QString&(Settings&)> text;
    int Settings::*number = nullptr;
};

// The keys must be written in the form normalisedKey produces, lower case with underscores, or
// set() will not find them. The accessors take the Settings object as an argument, so one table
// serves every instance.
const std::map<QString, Field>& fields()
{
    static const std::map<QString, Field> map = {
        {QStringLiteral("uaapi_host"), {[](Settings& s) -> QString& { return s.uaapiHost; }}},
        {QStringLiteral("idp_host"), {[](Settings& s) -> QString& { return s.idpHost; }}},
        {QStringLiteral("time_host"), {[](Settings& s) -> QString& { return s.timeHost; }}},
        {QStringLiteral("time_port"), {nullptr, &Settings::timePort}},
        {QStringLiteral("portal_domain"), {[](Settings& s) -> QString& { return s.portalDomain; }}},
        {QStringLiteral("ca_file"), {[](Settings& s) -> QString& { return s.caFile; }}},
        {QStringLiteral("publisher_host"), {[](Settings& s) -> QString& { return s.publisherHost; }}},
        {QStringLiteral("publisher_name"), {[](Settings& s) -> QString& { return s.publisherName; }}},
        {QStringLiteral("publisher_line2"), {[](Settings& s) -> QString& { return s.publisherLine2; }}},
        {QStringLiteral("support_email"), {[](Settings& s) -> QString& { return s.supportEmail; }}},
        {QStringLiteral("footer"), {[](Settings& s) -> QString& { return s.footer; }}},
        {QStringLiteral("csr_domain"), {[](Settings& s) -> QString& { return s.defaultCsrDomain; }}},
        {QStringLiteral("profile"), {[](Settings& s) -> QString& { return s.profile; }}},
    };
    return map;
}

// For example "Time-Port" becomes "time_port", so options and file keys may use either spelling.
QString normalisedKey(QString key)
{
    return key.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

// An empty name passes and stands for the default profile. The limit is 64 characters, and letters
// beyond ASCII are refused.
bool isValidProfileName(const QString& name)
{
    // The profile becomes part of a folder and a credential name: keep it to plain characters.
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return name.size() <= 64;
}

QString httpsUrl(const QString& host, const QString& path)
{
    return QStringLiteral("https://") + host + path;
}

} // namespace

QString Settings::uaapiBaseUrl() const
{
    return httpsUrl(uaapiHost, QStringLiteral("/api/v3/"));
}

QString Settings::searchBaseUrl() const
{
    return httpsUrl(idpHost, QStringLiteral("/api/se/v4/"));
}

QString Settings::realmUrl() const
{
    return httpsUrl(idpHost, QStringLiteral("/auth/realms/EDOR"));
}

// Built on realmUrl(), so changing idp_host moves the token endpoint along with the realm.
QString Settings::tokenUrl() const
{
    return realmUrl() + QStringLiteral("/protocol/openid-connect/token");
}

QString Settings::publisherUrl() const
{
    return httpsUrl(publisherHost, QString());
}

QString Settings::docsUrl() const
{
    return httpsUrl(publisherHost, QStringLiteral("/skrytex/dokumentacja"));
}

QString Settings::updateUrl() const
{
    return httpsUrl(publisherHost, QStringLiteral("/skrytex/aktualizacje"));
}

QString Settings::licenseUrl() const
{
    return httpsUrl(publisherHost, QStringLiteral("/skrytex/licencja"));
}

QString Settings::componentsUrl() const
{
    return httpsUrl(publisherHost, QStringLiteral("/skrytex/licencje-komponentow"));
}

// Also decides where fromArguments looks for settings.ini, so the profile must be set before that
// lookup.
QString Settings::dataFolderName() const
{
    return profile.isEmpty() ? QStringLiteral("Skrytex") : QStringLiteral("Skrytex-") + profile;
}

QString Settings::credentialTarget() const
{
    return dataFolderName() + QStringLiteral("/DbKey");
}

void Settings::set(const QString& key, const QString& value)
{
    const auto it = fields().find(normalisedKey(key));
    if (it == fields().end())
        throw AppError(QStringLiteral("Nieznane ustawienie: %1").arg(key));
    // Numbers are handled first because their entries have no text accessor, and calling an empty
    // std::function throws.
    if (it->second.number) {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        // An empty text, "12a" or a number too large for int ends here with the old value kept.
        if (!ok)
            throw AppError(QStringLiteral("Ustawienie %1 wymaga liczby, podano: %2").arg(key, value));
        this->*(it->second.number) = n;
        return;
    }
    // Compares the table's key and not the caller's spelling, so "Profile" is checked as well. The
    // untrimmed value is tested, so a name with blanks around it is refused.
    if (it->first == QLatin1String("profile") && !isValidProfileName(value))
        throw AppError(QStringLiteral("Niedozwolona nazwa profilu: %1").arg(value));
    it->second.text(*this) = value.trimmed();
}

void Settings::loadFile(const QString& path)
{
    // QSettings treats a file that does not exist as an empty one without an error, so its absence
    // has to be caught here.
    if (!QFileInfo(path).isFile())
        throw AppError(QStringLiteral("Nie znaleziono pliku ustawień: %1").arg(path));
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw AppError(QStringLiteral("Nie można odczytać pliku ustawień: %1").arg(path));
    for (const QString& key : ini.allKeys()) {
        QString name = key;
        // allKeys() puts the section in front of the key: "skrytex/footer" loses its first 8
        // characters and becomes "footer". A key from another section keeps its prefix, and set()
        // rejects it as unknown.
        if (name.startsWith(QLatin1String("skrytex/"), Qt::CaseInsensitive))
            name = name.mid(8);
        set(name, ini.value(key).toString());
    }
}

// The table is a std::map, so the keys come out in alphabetical order.
QStringList Settings::keys()
{
    QStringList list;
    for (const auto& [key, field] : fields())
        list << key;
    return list;
}

Settings Settings::fromArguments(const QStringList& arguments)
{
    QString file;
    QString profileName;
    QList<std::pair<QString, QString>> overrides;
    // Index 0 is the program's own name. Arguments that do not start with "--" are skipped.
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (!arg.startsWith(QLatin1String("--")))
            continue;
        arg = arg.mid(2);
        QString value;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Splits at the first "=", so the value may hold more of them.
        if (eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        } else if (i + 1 < arguments.size()) {
            // Moves i on, so the value is not read as an option in the next round.
            value = arguments.at(++i);
        } else {
            throw AppError(QStringLiteral("Brak wartości opcji --%1").arg(arg));
        }
        const QString key = normalisedKey(arg);
        if (key == QLatin1String("settings")) {
            file = value;
        } else if (key == QLatin1String("set")) {
            const qsizetype at = value.indexOf(QLatin1Char('='));
            // Refuses both a missing "=" and an empty key, as in "=x". "footer=a=b" gives the key
            // "footer" and the value "a=b".
            if (at <= 0)
                throw AppError(QStringLiteral("Opcja --set wymaga postaci klucz=wartość: %1").arg(value));
            overrides.append({value.left(at), value.mid(at + 1)});
        } else {
            // Remembered separately because the profile picks the folder of the settings file,
            // which is read before the overrides are applied.
            if (key == QLatin1String("profile"))
                profileName = value;
            overrides.append({key, value});
        }
    }

    Settings s;
    // Has to come before dataFolderName() is used below: with the profile "test" the file is
    // looked for in "Skrytex-test".
    if (!profileName.isEmpty())
        s.set(QStringLiteral("profile"), profileName);
    if (file.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString candidate = folder + QLatin1Char('/') + s.dataFolderName() + QStringLiteral("/settings.ini");
        if (!folder.isEmpty() && QFileInfo(candidate).isFile())
            file = candidate;
    }
    if (!file.isEmpty())
        s.loadFile(file);
    // Applied after the file so that the command line wins, and in the order given, so the last of
    // several values for one key stays. This also restores a --profile that the file has changed.
    for (const auto& [key, value] : overrides)
        s.set(key, value);
    return s;
}

// Created with the defaults on the first call. Callers share this one object by reference, so an
// assignment to it is seen everywhere.
Settings& settings()
{
    static Settings instance;
    return instance;
}
