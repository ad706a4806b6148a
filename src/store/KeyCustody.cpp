#include "store/KeyCustody.h"

#include "store/AppError.h"
#include "store/CredentialStore.h"
#include "store/Dialogs.h"
#include "store/Settings.h"
#include "store/SqlCipherDatabase.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <openssl/rand.h>
#include <sqlite3.h>

QString configpath;
QString dbpath;
QString dbkey;

namespace {
const QString kUserName = QStringLiteral("sqlite");
}

QString datafolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + settings().dataFolderName() + QLatin1Char('/');
}

QString randomhex(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1)
        throw AppError(
            QStringLiteral("Generator liczb losowych systemu nie powiodl sie - brak generatora losowego systemu"));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

bool initdbkey()
{
    dbkey.clear();
    const QString target = settings().credentialTarget();
    const Credential stored = readcred(target);
    if (stored.status == CredentialStatus::Unavailable)
        throw KeyringUnavailableError(stored.error);
    if (stored.status == CredentialStatus::Found && !stored.password.isEmpty()) {
        dbkey = stored.password;
        return true;
    }
    // Nothing is stored under our name: this is a first start (or the key was deleted).
    const QString fresh = randomhex(32);
    if (!writecred(target, kUserName, fresh)) {
        plainMessageBox(QStringLiteral("Nie udalo sie zapisac klucza w systemowym magazynie poswiadczen (keyring)."),
                        QStringLiteral("Skrytex - blad"), mtError);
        return false;
    }
    const Credential check = readcred(target);
    if (!check.ok || check.password != fresh) {
        plainMessageBox(QStringLiteral("Zapisany klucz nie zgadza sie z odczytanym z menedzera poswiadczen.\r\n"
                                       "Mozliwa przyczyna: blad systemowego magazynu poswiadczen (keyring) "
                                       "lub konflikt z innym oprogramowaniem."),
                        QStringLiteral("Skrytex - blad zapisu klucza"), mtError);
        return false;
    }
    dbkey = fresh;
    return true;
}

QString getdbkey()
{
    if (dbkey.isEmpty() && !initdbkey())
        throw AppError(QStringLiteral("Nie udalo sie zainicjalizowac klucza szyfrowania baz danych."));
    return dbkey;
}

KeyringUnavailableError::KeyringUnavailableError(const QString& detail)
    : AppError(QStringLiteral("Systemowy magazyn poświadczeń (keyring) jest zablokowany lub niedostępny, "
                              "więc nie można odczytać klucza szyfrowania danych.\r\n"
                              "Dane programu nie zostały zmienione.\r\n"
                              "Odblokuj magazyn poświadczeń (np. logując się ponownie do pulpitu) "
                              "i uruchom program jeszcze raz.") +
               (detail.isEmpty() ? QString() : QStringLiteral("\r\n\r\nSzczegóły: ") + detail))
{
}

bool offersConfigReset(const AppError& error)
{
    const auto* db = dynamic_cast<const DatabaseError*>(&error);
    if (!db)
        return false;
    // Only the engine's word that the key does not fit or the file is damaged; a busy
    // file, a full disk or a missing folder would be lost for nothing by a reset.
    const int primary = db->code() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString defaultBodyHeader()
{
    return QStringLiteral("Przekazana wiadomość z systemu eDoręczeń\r\n"
                          "Od: <nadawca>\r\n"
                          "Do: <skrzynka>\r\n"
                          "Temat: <temat>\r\n"
                          "Data utworzenia: <data wplyw>\r\n"
                          "Data doręczenia: <data dor>\r\n"
                          "--- poniżej treść wiadomości ---\r\n");
}

QString configSchemaSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS config (id INTEGER PRIMARY KEY AUTOINCREMENT, config_type TEXT, "
                          "config_idx INTEGER, config_key TEXT, config_value TEXT);");
}

QString configDefaultsSql()
{
    const QString body = QString::fromLatin1(defaultBodyHeader().toUtf8().toBase64());
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("smtpcfg|host"), QString()},
        {QStringLiteral("smtpcfg|port"), QStringLiteral("0")},
        {QStringLiteral("smtpcfg|authtype"), QStringLiteral("6")},
        {QStringLiteral("smtpcfg|ssltype"), QStringLiteral("0")},
        {QStringLiteral("smtpcfg|username"), QString()},
        {QStringLiteral("smtpcfg|pass"), QString()},
        {QStringLiteral("smtpcfg|from"), QString()},
        {QStringLiteral("smtpcfg|fromdsc"), QString()},
        {QStringLiteral("smtpcfg|subject"), QStringLiteral("Skrytex - <temat>")},
        {QStringLiteral("smtpcfg|bodyheader"), body},
        {QStringLiteral("winstate|wnd_width"), QStringLiteral("0")},
        {QStringLiteral("winstate|wnd_height"), QStringLiteral("0")},
        {QStringLiteral("winstate|wnd_state"), QStringLiteral("0")},
        {QStringLiteral("winstate|spl1_pos"), QStringLiteral("0")},
        {QStringLiteral("winstate|spl2_pos"), QStringLiteral("0")},
    };
    QString script;
    for (const auto& [typeKey, value] : rows) {
        const QStringList parts = typeKey.split(QLatin1Char('|'));
        // Constant values only: no quote can appear in them.
        script += QStringLiteral("INSERT INTO config (config_type, config_idx, config_key, config_value) "
                                 "VALUES ('%1', 0, '%2', '%3');\n")
                      .arg(parts.at(0), parts.at(1), value);
    }
    return script;
}

void initconfig()
{
    const QString folder = datafolder();
    configpath = folder + QStringLiteral("config.bin");
    dbpath = folder + QStringLiteral("skrytex.db");

    if (!initdbkey())
        throw AppError(QStringLiteral("Nie udalo sie zainicjalizowac klucza szyfrowania baz danych."));

    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            throw AppError(QStringLiteral("Nie mozna utworzyc katalogu konfiguracyjnego: %1").arg(folder));
        // The files are encrypted, but nobody else has business in the folder either.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    SqlCipherDatabase db;
    openConfigDatabase(db);
    // The probe is also the check that the key fits: a wrong key fails here with the
    // engine's "file is encrypted or is not a database".
    const bool hasSchema =
        db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'config'"))
            .toInt() > 0;
    if (!hasSchema) {
        // A new file, or one whose creation was cut short: schema and defaults land together.
        SqlTransaction transaction(db);
        db.execScript(configSchemaSql());
        db.execScript(configDefaultsSql());
        transaction.commit();
    }
}

void openConfigDatabase(SqlCipherDatabase& db)
{
    db.open(configpath, getdbkey());
}

bool resetconfig()
{
    // The caller has closed every connection to the two files. The files go first: one that
    // cannot be removed keeps its key, or it could never be read again.
    for (const QString& path : {configpath, dbpath}) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw AppError(
                QStringLiteral("Nie można usunąć pliku %1; konfiguracja nie została zresetowana.").arg(path));
    }
    // No stored key (already gone) is what a reset wants too.
    (void)deletedbkey(settings().credentialTarget());
    dbkey.clear();
    return initdbkey();
}

bool askresetconfig()
{
    const int answer = plainMessageBox(
        QStringLiteral("Nie mozna odszyfrować plików konfiguracyjnych.\r\n"
                       "Możliwe przyczyny: usunięty klucz w systemowym magazynie poświadczeń (keyring),\r\n"
                       "inny użytkownik systemu, "
                       "zmienione pliki bazy danych lub błąd szyfrowania.\r\n\r\n"
                       "Zresetować konfigurację? Uwaga: cala konfiguracja zostanie utracona."),
        QStringLiteral("Skrytex - blad deszyfrowania"), mtWarning, {mbYes, mbNo}, mbNo);
    if (answer != mrYes)
        return false;
    return resetconfig();
}
