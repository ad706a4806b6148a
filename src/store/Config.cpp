/*
 * Moves settings between the global variables and the config table, whose rows are named by
 * config_type, config_idx and config_key. Loaders and savers open their own connection and return
 * early when the file at configpath is missing; savers work in one transaction and commit last.
 * Mailboxes and SMTP settings pass through mboxes and smtpcfg, so loadconfig must run before
 * savemboxes or savesmtpcfg, or empty defaults replace what is stored. The window and notify
 * savers write their arguments instead. A mailbox is stored by position but recognised by uid, and
 * the helpers here turn one into the other.
 */
#include "store/Config.h"

#include "skrytex_version.h"
#include "store/AppError.h"
#include "store/DataModule.h"
#include "store/Dialogs.h"
#include "store/KeyCustody.h"
#include "store/MessageCache.h"

#include <QFile>
#include <QSet>
#include <QUuid>

// The position in this list is the config_idx of the mailbox's rows, so a changed order or length
// reaches the file when savemboxes rewrites them all.
QList<TSkrzynka> mboxes;
Tsmtpcfg smtpcfg;
TWinState winstate;

QString appversion;
qint32 sendmail_result = 0;
qint32 contact_target = 0;
QString contact_buffer;
QStringList folder_names;
QString target_label;

namespace {

// True tells the caller to do nothing. The savers and loadconfig pass tell so that the user learns
// why nothing happened; the loaders that have a default to fall back on stay silent.
bool configMissing(bool tell)
{
    if (QFile::exists(configpath))
        return false;
    if (tell)
        plainMessageBox(QStringLiteral("Config not found: ") + configpath, QStringLiteral("Skrytex"), mtInformation);
    return true;
}

// A value that must be an integer; anything else is an error of the stored data.
qint32 toInt(const QVariant& value, const QString& key)
{
    // A 64-bit integer is narrowed directly; other types are parsed from their text, so " 25 "
    // gives 25, while "2.5" or an empty text raises DatabaseError with the key's name in the
    // message.
    if (value.typeId() == QMetaType::LongLong)
        return qint32(value.toLongLong());
    bool ok = false;
    const qint32 n = value.toString().trimmed().toInt(&ok);
    if (!ok)
        throw DatabaseError(QStringLiteral("'%1' is not a valid integer value (%2)").arg(value.toString(), key), 20);
    return n;
}

} // namespace

// The Base64 result is plain ASCII, so fromLatin1 loses nothing: "abc" is stored as "YWJj". This
// is an encoding only and needs no key to undo.
QString encodeStoredText(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The inverse of encodeStoredText that also accepts text broken into lines: "YW", a line break and
// "Jj" are joined to "YWJj" and give "abc".
QString decodeStoredText(const QString& stored)
{
    QByteArray clean;
    clean.reserve(stored.size());
    for (QChar c : stored) {
        const char16_t u = c.unicode();
        // The test is made on the full UTF-16 unit, before the cast to char: cutting U+0141 down
        // to one byte would turn it into a valid 'A'.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
            u == '=')
            clean.append(char(u));
    }
    return QString::fromUtf8(QByteArray::fromBase64(clean));
}

void loadconfig()
{
    if (configMissing(true))
        return;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    // Sizes the list by the highest index, not by the number of mailboxes: rows for 0 and 2 give
    // 3, and entry 1 stays at its defaults. Without mailbox rows MAX is NULL and the count is 0.
    const QVariant max = db.scalar(QStringLiteral("SELECT MAX(config_idx) + 1 FROM config WHERE config_type LIKE :t"),
                                   {{QStringLiteral(":t"), QStringLiteral("mailbox")}});
    const int count = max.isValid() ? int(max.toLongLong()) : 0;

    // Clearing before the resize gives fresh records, so cached tokens, which are not stored, are
    // gone after a reload.
    mboxes.clear();
    // The SMTP rows are read whether or not a mailbox exists: the SMTP window would
    // otherwise show empty templates and save them over the stored ones.
    mboxes.resize(qMax(count, 0));

    SqlStatement rows(db, QStringLiteral("SELECT config_idx, config_key, config_value FROM config "
                                         "WHERE config_type LIKE :t"));
    rows.bind(QStringLiteral(":t"), QStringLiteral("mailbox"));
    while (rows.next()) {
        const qint64 idx = rows.integer(0);
        // Keeps a negative index in the table from reaching outside the list.
        if (idx < 0 || idx >= count)
            continue;
        TSkrzynka& m = mboxes[idx];
        const QString key = rows.text(1);
        const QString value = rows.text(2);
        // One row fills one field. Unknown keys are ignored, and a field without a row keeps its
        // default. The names must match those savemboxes writes, and the three decoded here are
        // the three encoded there.
        if (key == QLatin1String("uid"))
            m.uid = value;
        else if (key == QLatin1String("name"))
            m.name = value;
        else if (key == QLatin1String("address"))
            m.address = value;
        else if (key == QLatin1String("sysname"))
            m.sysname = value;
        else if (key == QLatin1String("deftoemail"))
            m.def_toemail = value;
        else if (key == QLatin1String("defccemail"))
            m.def_ccemail = value;
        else if (key == QLatin1String("keyprv"))
            m.keyprv = decodeStoredText(value);
        else if (key == QLatin1String("keypub"))
            m.keypub = decodeStoredText(value);
        else if (key == QLatin1String("csr"))
            m.csr = decodeStoredText(value);
    }

    // Files written before mailboxes had identities get them now; they are stored with the
    // next save of the mailboxes.
    ensureMailboxUids();

    SqlStatement smtp(db, QStringLiteral("SELECT config_key, config_value FROM config "
                                         "WHERE config_type LIKE :t AND config_idx = 0"));
    smtp.bind(QStringLiteral(":t"), QStringLiteral("smtpcfg"));
    while (smtp.next()) {
        const QString key = smtp.text(0);
        const QVariant value = smtp.value(1);
        // smtpcfg is not reset first, so a setting without a row keeps the value it had before the
        // call. A port, authtype or ssltype that is no number raises an error here, after the
        // mailboxes have been loaded.
        if (key == QLatin1String("host"))
            smtpcfg.host = value.toString();
        else if (key == QLatin1String("username"))
            smtpcfg.username = value.toString();
        else if (key == QLatin1String("pass"))
            smtpcfg.pass = value.toString();
        else if (key == QLatin1String("from"))
            smtpcfg.from = value.toString();
        else if (key == QLatin1String("fromdsc"))
            smtpcfg.fromdsc = value.toString();
        else if (key == QLatin1String("subject"))
            smtpcfg.subject = value.toString();
        else if (key == QLatin1String("port"))
            smtpcfg.port = toInt(value, key);
        else if (key == QLatin1String("authtype"))
            smtpcfg.authtype = toInt(value, key);
        else if (key == QLatin1String("ssltype"))
            smtpcfg.ssltype = toInt(value, key);
        else if (key == QLatin1String("bodyheader"))
            smtpcfg.bodyheader = decodeStoredText(value.toString());
    }
}

// Replaces the stored mailboxes with the contents of mboxes, so an empty list deletes them all.
// Ids are completed first, so that no row is written with an empty or shared uid. The token, its
// expiry and the enabled flag are not written.
void savemboxes()
{
    if (configMissing(true))
        return;
    ensureMailboxUids();
    SqlCipherDatabase db;
    openConfigDatabase(db);
    // Rewriting every mailbox row is one unit: a failure half-way must not lose mailboxes.
    SqlTransaction transaction(db);
    db.exec(QStringLiteral("DELETE FROM config WHERE config_type LIKE :t"),
            {{QStringLiteral(":t"), QStringLiteral("mailbox")}});
    SqlStatement insert(db, QStringLiteral("INSERT INTO config (config_type, config_idx, config_key, config_value) "
                                           "VALUES ('mailbox', :newidx, :newkey, :newval)"));
    // The index written is the current list position, which closes the gap left by a removed
    // mailbox. Each mailbox takes nine rows, so two mailboxes make 18.
    for (int i = 0; i < mboxes.size(); ++i) {
        const TSkrzynka& m = mboxes.at(i);
        const QList<std::pair<QString, QString>> fields = {
            {QStringLiteral("uid"), m.uid},
            {QStringLiteral("name"), m.name},
            {QStringLiteral("address"), m.address},
            {QStringLiteral("sysname"), m.sysname},
            {QStringLiteral("deftoemail"), m.def_toemail},
            {QStringLiteral("defccemail"), m.def_ccemail},
            {QStringLiteral("keyprv"), encodeStoredText(m.keyprv)},
            {QStringLiteral("keypub"), encodeStoredText(m.keypub)},
            {QStringLiteral("csr"), encodeStoredText(m.csr)},
        };
        for (const auto& [key, value] : fields) {
            // The statement is prepared once and run for each field; SQLite refuses new bindings
            // on a statement that has run until it is reset.
            insert.reset();
            insert.bind(QStringLiteral(":newidx"), i);
            insert.bind(QStringLiteral(":newkey"), key);
            insert.bind(QStringLiteral(":newval"), value);
            insert.exec();
        }
    }
    transaction.commit();
}

void savesmtpcfg()
{
    if (configMissing(true))
        return;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    // All fields or none: a save cut short must not leave one server's host with another's
    // password.
    SqlTransaction transaction(db);
    // LIKE without wildcards compares the whole key, so "from" does not touch "fromdsc". UPDATE
    // changes existing rows and creates none: a setting added to the list below needs its row in
    // the table first.
    SqlStatement update(db, QStringLiteral("UPDATE config SET config_value = :NewValue WHERE config_type LIKE "
                                           "'smtpcfg' AND config_idx = 0 AND config_key LIKE :key"));
    // Only the body header is encoded, and loadconfig decodes just that key; the two have to
    // change together.
    const QList<std::pair<QString, QVariant>> fields = {
        {QStringLiteral("host"), smtpcfg.host},
        {QStringLiteral("port"), smtpcfg.port},
        {QStringLiteral("authtype"), smtpcfg.authtype},
        {QStringLiteral("ssltype"), smtpcfg.ssltype},
        {QStringLiteral("username"), smtpcfg.username},
        {QStringLiteral("pass"), smtpcfg.pass},
        {QStringLiteral("from"), smtpcfg.from},
        {QStringLiteral("fromdsc"), smtpcfg.fromdsc},
        {QStringLiteral("subject"), smtpcfg.subject},
        {QStringLiteral("bodyheader"), encodeStoredText(smtpcfg.bodyheader)},
    };
    for (const auto& [key, value] : fields) {
        update.reset();
        update.bind(QStringLiteral(":NewValue"), value);
        update.bind(QStringLiteral(":key"), key);
        update.exec();
    }
    transaction.commit();
}

void loadwinstate()
{
    if (configMissing(false))
        return;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlStatement rows(db, QStringLiteral("SELECT config_key, config_value FROM config "
                                         "WHERE config_type = 'winstate' AND config_idx = 0"));
    while (rows.next()) {
        const QString key = rows.text(0);
        // Points at the member of winstate that the key names and stays null for an unknown key,
        // whose value is then not even parsed. Members without a row keep their present value.
        qint32 TWinState::*field = nullptr;
        if (key == QLatin1String("wnd_width"))
            field = &TWinState::wnd_width;
        else if (key == QLatin1String("wnd_height"))
            field = &TWinState::wnd_height;
        else if (key == QLatin1String("wnd_state"))
            field = &TWinState::wnd_state;
        else if (key == QLatin1String("spl1_pos"))
            field = &TWinState::spl1_pos;
        else if (key == QLatin1String("spl2_pos"))
            field = &TWinState::spl2_pos;
        if (field)
            winstate.*field = toInt(rows.value(1), key);
    }
}

// Writes the arguments and leaves the global winstate as it was. toppanel is stored as spl1_pos
// and folderpanel as spl2_pos, the names loadwinstate looks for.
void savewinstate(qint32 width, qint32 height, qint32 state, qint32 toppanel, qint32 folderpanel)
{
    if (configMissing(true))
        return;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlTransaction transaction(db);
    // Deleting and inserting, unlike an UPDATE, also works when no window state has been stored
    // yet.
    db.exec(QStringLiteral("DELETE FROM config WHERE config_type = 'winstate'"));
    SqlStatement insert(db, QStringLiteral("INSERT INTO config (config_type, config_idx, config_key, config_value) "
                                           "VALUES ('winstate', 0, :newkey, :newval)"));
    const QList<std::pair<QString, qint32>> fields = {
        {QStringLiteral("wnd_width"), width},      {QStringLiteral("wnd_height"), height},
        {QStringLiteral("wnd_state"), state},      {QStringLiteral("spl1_pos"), toppanel},
        {QStringLiteral("spl2_pos"), folderpanel},
    };
    for (const auto& [key, value] : fields) {
        insert.reset();
        insert.bind(QStringLiteral(":newkey"), key);
        insert.bind(QStringLiteral(":newval"), value);
        insert.exec();
    }
    transaction.commit();
}

// Changes the list in memory and the cache but not the config file, where the mailbox stays until
// savemboxes runs. Later mailboxes move down by one: after removing 1 of 0 to 2, the former 2 is
// at 1. The cache is handled first, so an error raised there leaves the list unchanged.
void removembox(int index)
{
    if (index < 0 || index >= mboxes.size())
        return;
    // Cached copies are filed by position: they follow their mailboxes, or another
    // mailbox would show them.
    if (f1 && f1->FDConnection1.isOpen())
        MessageCache(*f1).mailboxRemoved(index);
    mboxes.removeAt(index);
}

int storeMailbox(const TSkrzynka& mailbox, int replaceIndex)
{
    int index = replaceIndex;
    // An index outside the list, such as -1, means append: with two mailboxes stored, the new one
    // gets position 2. A replaced mailbox ignores the uid passed in, while an appended one keeps
    // it unless savemboxes finds it empty or already taken.
    if (index >= 0 && index < mboxes.size()) {
        // The mailbox replaced keeps its identity for everything that holds it.
        const QString uid = mboxes.at(index).uid;
        mboxes[index] = mailbox;
        mboxes[index].uid = uid;
    } else {
        mboxes.append(mailbox);
        index = int(mboxes.size()) - 1;
    }
    savemboxes();
    return index;
}

int indexOfMailbox(const QString& uid)
{
    // A mailbox that has no identity yet also has an empty uid, and an empty search must not match
    // it.
    if (uid.isEmpty())
        return -1;
    for (int i = 0; i < mboxes.size(); ++i) {
        if (mboxes.at(i).uid == uid)
            return i;
    }
    return -1;
}

QString mailboxUid(int mbox_idx)
{
    if (mbox_idx < 0 || mbox_idx >= mboxes.size())
        return QString();
    // This completes the whole list, not just this entry. The new uid lives in memory until
    // savemboxes stores it.
    if (mboxes.at(mbox_idx).uid.isEmpty())
        ensureMailboxUids();
    return mboxes.at(mbox_idx).uid;
}

void ensureMailboxUids()
{
    // Collects the ids met so far, so the first holder in list order keeps its uid and later ones
    // change: A, A and an empty one become A and two new ids.
    QSet<QString> taken;
    for (TSkrzynka& m : mboxes) {
        // A copy of another mailbox's record (a file edited by hand) must not share its identity.
        if (m.uid.isEmpty() || taken.contains(m.uid))
            m.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        taken.insert(m.uid);
    }
}

QString getappversion()
{
    return QStringLiteral("%1.%2").arg(SKRYTEX_VERSION_MAJOR).arg(SKRYTEX_VERSION_MINOR);
}

// Must come after the last save: with mboxes and smtpcfg emptied, savemboxes would delete the
// stored mailboxes and savesmtpcfg would blank the stored server settings. The purely numeric
// globals are left alone.
void clearConfigGlobals()
{
    appversion.clear();
    contact_buffer.clear();
    target_label.clear();
    folder_names.clear();
    mboxes.clear();
    smtpcfg = Tsmtpcfg();
}

qint32 loadcheckminutes(qint32 fallback)
{
    if (configMissing(false))
        return fallback;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlStatement rows(db, QStringLiteral("SELECT config_value FROM config WHERE config_type = 'notify' AND "
                                         "config_idx = 0 AND config_key = 'check_minutes'"));
    // The fallback covers a missing file or row only; a stored value that is no number raises an
    // error from toInt.
    return rows.next() ? toInt(rows.value(0), QStringLiteral("check_minutes")) : fallback;
}

// Stores the number as given, without a range check. Removing the old row first leaves exactly one
// row for loadcheckminutes to find.
void savecheckminutes(qint32 minutes)
{
    if (configMissing(true))
        return;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlTransaction transaction(db);
    db.exec(QStringLiteral("DELETE FROM config WHERE config_type = 'notify' AND config_key = 'check_minutes'"));
    SqlStatement insert(db, QStringLiteral("INSERT INTO config (config_type, config_idx, config_key, config_value) "
                                           "VALUES ('notify', 0, 'check_minutes', :newval)"));
    insert.bind(QStringLiteral(":newval"), minutes);
    insert.exec();
    transaction.commit();
}

namespace {

// Reads a single number of the notify group. The key is bound as a parameter and also names the
// setting in toInt's error message.
qint32 loadnotifyvalue(const QString& key, qint32 fallback)
{
    if (configMissing(false))
        return fallback;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlStatement rows(db, QStringLiteral("SELECT config_value FROM config WHERE config_type = 'notify' AND "
                                         "config_idx = 0 AND config_key = :key"));
    rows.bind(QStringLiteral(":key"), key);
    return rows.next() ? toInt(rows.value(0), key) : fallback;
}

// The counterpart of loadnotifyvalue: the old row goes and the new one comes in the same
// transaction, so a failed insert does not cost the stored value.
void savenotifyvalue(const QString& key, qint32 value)
{
    if (configMissing(true))
        return;
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlTransaction transaction(db);
    db.exec(QStringLiteral("DELETE FROM config WHERE config_type = 'notify' AND config_key = :key"),
            {{QStringLiteral(":key"), key}});
    SqlStatement insert(db, QStringLiteral("INSERT INTO config (config_type, config_idx, config_key, config_value) "
                                           "VALUES ('notify', 0, :key, :newval)"));
    insert.bind(QStringLiteral(":key"), key);
    insert.bind(QStringLiteral(":newval"), value);
    insert.exec();
    transaction.commit();
}

} // namespace

qint32 loadtraychoice(qint32 fallback)
{
    return loadnotifyvalue(QStringLiteral("keep_in_tray"), fallback);
}

void savetraychoice(qint32 choice)
{
    savenotifyvalue(QStringLiteral("keep_in_tray"), choice);
}
