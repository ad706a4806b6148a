#pragma once

#include <QString>
#include <QStringList>

// Host names, publisher details and the profile: compiled defaults, overridden by a
// settings file and then by command-line options, so the program can be pointed at a
// local sandbox. Publisher details that a distributor sets default to placeholders
// under the reserved domain example.org.
struct Settings
{
    // e-Delivery service
    QString uaapiHost = QStringLiteral("uaapi-ow.poczta-polska.pl");
    QString idpHost = QStringLiteral("ow.edoreczenia.gov.pl");
    QString timeHost = QStringLiteral("tempus1.gum.gov.pl");
    int timePort = 123;
    QString portalDomain = QStringLiteral("edoreczenia.gov.pl");
    // Extra CA certificates (PEM) trusted besides the system's, for a local sandbox.
    QString caFile;

    // Publisher (set by the distributor)
    QString publisherHost = QStringLiteral("skrytex.example.org");
    QString publisherName = QStringLiteral("Wydawca programu Skrytex");
    QString publisherLine2 = QStringLiteral("Dane wydawcy ustala dystrybutor programu");
    QString supportEmail = QStringLiteral("pomoc@example.org");
    QString footer = QStringLiteral("© Skrytex. Wszelkie prawa zastrzeżone.");
    QString defaultCsrDomain = QStringLiteral("*.example.org");

    // Profile: another profile keeps its own data folder and credential.
    QString profile;

    // Derived values
    QString uaapiBaseUrl() const;  // "https://" + UAAPI host + "/api/v3/"
    QString realmUrl() const;      // the identity provider's realm, the token audience
    QString searchBaseUrl() const; // "https://" + identity host + "/api/se/v4/": the address search
    QString tokenUrl() const;
    QString publisherUrl() const; // the publisher's web site
    QString docsUrl() const;      // documentation page, path "/skrytex/dokumentacja"
    QString updateUrl() const;
    QString licenseUrl() const;
    QString componentsUrl() const;
    QString dataFolderName() const;   // "Skrytex", or "Skrytex-<profile>"
    QString credentialTarget() const; // "Skrytex/DbKey", or "Skrytex-<profile>/DbKey"

    // Applies "key=value" pairs; unknown keys and bad values raise AppError.
    void set(const QString& key, const QString& value);
    // Reads an INI file (section-less keys, or a [skrytex] section); a missing file raises.
    void loadFile(const QString& path);
    // The keys understood by set(), for --help.
    static QStringList keys();

    // Builds the settings from the defaults, the settings file and the command line.
    // Recognised options: --settings FILE, --profile NAME, --set KEY=VALUE (repeatable),
    // and --KEY VALUE / --KEY=VALUE for every key (dashes or underscores).
    // Without --settings, the file "settings.ini" in the profile's configuration folder is
    // read when it exists.
    static Settings fromArguments(const QStringList& arguments);
};

// The settings in force for this process.
Settings& settings();
