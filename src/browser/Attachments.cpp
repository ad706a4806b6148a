/*
 * Turns the service's JSON about attachments into entries and bytes, and decides where a file may
 * be written and whether its name or content marks it as runnable. An entry from readAttachments
 * is what the downloader starts from; localFilePath makes the target path out of the sender's
 * name, and attachmentContent decodes the Base64 answer to be written there. isdanger needs the
 * name alone, while isProgramContent needs the file on disk. Apart from constant tables the
 * functions keep no state between calls, so privateTempFolder checks its folder anew each time.
 */
#include "browser/Attachments.h"

#include "store/AppError.h"
#include "store/Routines.h"
#include "store/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Called inside the guarded reads, so an AppError raised on the way down costs one field and not
// the whole entry.
const JsonValue& fileMetadata(const JsonValue& element)
{
    return jsonObject(jsonObject(element, "file"), "fileMetadata");
}

// read() runs before the assignment, so when it throws the field keeps the default it had. Only
// AppError is swallowed; other exceptions pass through.
template <typename T, typename Read> void guarded(T& field, Read read)
{
    try {
        field = read();
    } catch (const AppError&) {
    }
}

// errno holds only the latest failure, so this belongs directly after the system call that failed.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The last component is made here with mode 0700 at once, so that it is never open to
// others, not even for a moment; one that exists must be a real folder of this user.
void makePrivate(const QString& folder)
{
    // absolutePath() is the parent here: mkpath makes the missing parents with ordinary
    // permissions, and only the last component is made private below.
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath()))
        throw AppError(QStringLiteral("Nie można utworzyć folderu ") + info.absolutePath());
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is the normal case from the second use on. It says only that something has this name;
    // the checks below find out what.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Nie można utworzyć folderu ") + folder + QStringLiteral(": ") + systemError());
    struct stat st = {};
    // lstat, not stat: a symbolic link is described as itself and then fails the S_ISDIR test,
    // instead of passing for the folder it points to.
    if (::lstat(path.constData(), &st) != 0)
        throw AppError(QStringLiteral("Nie można odczytać folderu ") + folder + QStringLiteral(": ") + systemError());
    // Must come before the chmod, which follows links and would otherwise change whatever the name
    // leads to.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw AppError(QStringLiteral("Folder plików tymczasowych ") + folder +
                       QStringLiteral(" nie jest prywatnym folderem użytkownika."));
    // The mask 07777 takes in the setuid, setgid and sticky bits too: 0755 and 02700 are both
    // reset to 0700, while an exact 0700 is left alone.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        throw AppError(QStringLiteral("Nie można ograniczyć dostępu do folderu ") + folder + QStringLiteral(": ") +
                       systemError());
}

} // namespace

QList<TMsgFileList> readAttachments(const JsonValue& ja_att, int mbox_idx, const QString& messageid)
{
    QList<TMsgFileList> entries;
    if (!ja_att.is_array())
        return entries;
    for (const JsonValue& element : ja_att) {
        TMsgFileList entry;
        entry.mbox_idx = mbox_idx;
        entry.messageid = messageid;
        guarded(entry.attachmentId, [&] { return jsonString(element, "attachmentId"); });
        guarded(entry.filename, [&] { return jsonString(fileMetadata(element), "filename"); });
        guarded(entry.contentType, [&] { return jsonString(fileMetadata(element), "contentType"); });
        // A size left at 0 makes the downloader take the inline way and report the total as
        // unknown (-1).
        guarded(entry.size, [&] { return jsonInt64(fileMetadata(element), "size"); });
        // Appended even when every read failed, so the list matches the array index for index.
        entries.append(entry);
    }
    return entries;
}

const QStringList& dangerousExtensions()
{
    // Entries must be in lower case and begin with the dot, because isdanger looks up the lowered
    // extension, dot included, by exact match.
    static const QStringList extensions = {
        // Windows: run directly, by a script host, or hold macros; archives hide what is inside.
        QStringLiteral(".exe"), QStringLiteral(".com"), QStringLiteral(".bat"), QStringLiteral(".cmd"),
        QStringLiteral(".scr"), QStringLiteral(".msi"), QStringLiteral(".msp"), QStringLiteral(".wsf"),
        QStringLiteral(".vbs"), QStringLiteral(".js"), QStringLiteral(".jse"), QStringLiteral(".ps1"),
        QStringLiteral(".psm1"), QStringLiteral(".sh"), QStringLiteral(".py"), QStringLiteral(".rb"),
        QStringLiteral(".docm"), QStringLiteral(".xlsm"), QStringLiteral(".pptm"), QStringLiteral(".jar"),
        QStringLiteral(".dll"), QStringLiteral(".sys"), QStringLiteral(".drv"), QStringLiteral(".iso"),
        QStringLiteral(".img"), QStringLiteral(".zip"), QStringLiteral(".rar"), QStringLiteral(".7z"),
        QStringLiteral(".hta"), QStringLiteral(".cpl"), QStringLiteral(".pif"), QStringLiteral(".gadget"),
        // Linux desktops: launchers and self-running images,
        QStringLiteral(".desktop"), QStringLiteral(".appimage"),
        // scripts of the other shells and of Perl, Python zip applications, Java Web Start,
        QStringLiteral(".bash"), QStringLiteral(".zsh"), QStringLiteral(".ksh"), QStringLiteral(".csh"),
        QStringLiteral(".pl"), QStringLiteral(".pyz"), QStringLiteral(".jnlp"),
        // packages the software centre installs on opening,
        QStringLiteral(".deb"), QStringLiteral(".rpm"), QStringLiteral(".snap"), QStringLiteral(".flatpak"),
        QStringLiteral(".flatpakref"), QStringLiteral(".flatpakrepo"), QStringLiteral(".ymp"),
        // and self-extracting installers.
        QStringLiteral(".run"), QStringLiteral(".bin")};
    return extensions;
}

bool isdanger(const QString& FileName)
{
    const qsizetype delimiter =
        qMax(qMax(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\'))),
             FileName.lastIndexOf(QLatin1Char(':')));
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last delimiter belongs to a folder: in "a.b/readme" the dot is at 1 and the
    // delimiter at 3, so there is no extension. With no delimiter the value is -1 and any dot
    // counts.
    if (dot < 0 || dot < delimiter)
        return false;
    // Only the last extension is looked up: "scan.pdf.EXE" gives ".exe" and is found.
    return dangerousExtensions().contains(FileName.mid(dot).toLower());
}

bool isProgramContent(const QString& path)
{
    // What a desktop runs, installs or hands to an interpreter when it is opened.
    static const char* const kinds[] = {"application/x-executable",
                                        "application/x-pie-executable",
                                        "application/x-sharedlib",
                                        "application/x-shellscript",
                                        "application/x-perl",
                                        "application/x-python",
                                        "application/x-ruby",
                                        "application/x-desktop",
                                        "application/x-ms-dos-executable",
                                        "application/x-msdownload",
                                        "application/x-msi",
                                        "application/vnd.appimage",
                                        "application/x-iso9660-appimage",
                                        "application/java-archive",
                                        "application/vnd.debian.binary-package",
                                        "application/x-rpm",
                                        "application/x-java-jnlp-file"};
    // MatchContent leaves the name out of the decision, so a script renamed to "letter.pdf" is
    // still judged by its bytes.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    for (const char* kind : kinds) {
        // inherits() follows parent types as well, so a type derived from a listed one counts too.
        if (type.inherits(QString::fromLatin1(kind)))
            return true;
    }
    return false;
}

QString ShortenFileName(const QString& FileName, int MaxLength)
{
    // Counted in code points, so that a letter outside the BMP is never cut in half.
    const QList<uint> codePoints = FileName.toUcs4();
    if (codePoints.size() <= MaxLength)
        return FileName;
    // Room for the three dots: with MaxLength 10, a name of 12 code points keeps 7. A limit under
    // 3 gives 0 instead of a negative length, and only the dots remain.
    const qsizetype kept = qMax(0, MaxLength - 3);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), kept) + QStringLiteral("...");
}

// An empty result means "no content" to writeInline, which then creates no file.
QByteArray attachmentContent(const JsonValue& answer)
{
    if (!answer.is_object())
        return QByteArray();
    QString text;
    try {
        text = jsonString(jsonObject(answer, "file"), "file");
    } catch (const AppError&) {
        return QByteArray();
    }
    // Java's MIME encoder wraps Base64 in lines of 76 characters; the breaks carry nothing.
    QByteArray compact = text.toLatin1();
    // Has to precede the decoding, which stops at any character outside the Base64 alphabet, white
    // space included. Characters beyond Latin-1 have become '?' by now and are refused there.
    compact.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    // A member of a local is not moved by itself on return; the explicit move spares a copy of the
    // whole attachment.
    return std::move(decoded.decoded);
}

QString localFileName(const QString& filename)
{
    return safefilename(filename, QLatin1Char('_'));
}

// start_att catches the AppError raised here and ends the download as failed.
QString localFilePath(const QString& folder, const QString& filename)
{
    const QString name = localFileName(filename);
    // absoluteFilePath returns an absolute name unchanged, ignoring folder, so the test below
    // compares parents: "/home/u/dl" and "a.pdf" give "/home/u/dl/a.pdf", whose parent is the
    // folder again.
    const QString path = QDir(folder).absoluteFilePath(name);
    // The cleaning above already leaves no way out; this stays true whatever it becomes.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        QFileInfo(path).absolutePath() != QDir(folder).absolutePath())
        throw AppError(QStringLiteral("Niedozwolona nazwa pliku: ") + filename);
    return path;
}

QString privateTempFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Without this stop an empty location would yield a path starting at the file system root.
    if (cache.isEmpty())
        throw AppError(QStringLiteral("Nie można ustalić folderu plików tymczasowych."));
    const QString folder = cache + QLatin1Char('/') + settings().dataFolderName() + QStringLiteral("/tmp");
    // Only the final "tmp" is made and checked as private; the folders above it are merely created
    // when missing.
    makePrivate(folder);
    return folder;
}
