#include "AccessibilityCheck.h"
#include "ModalWatch.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "app/Application.h"
#include "mailboxes/MailboxBackup.h"
#include "mailboxes/ui/BackupPasswordDialog.h"
#include "mailboxes/ui/Tfm_mblist1.h"
#include "store/Config.h"
#include "store/KeyCustody.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("dwanaście-znaków");
const QString kDamaged = QStringLiteral("Nieprawidłowe hasło albo uszkodzony plik kopii skrzynki.");
const MailboxBackup::KdfParameters kCheap{14, 8, 1};

TSkrzynka mailbox(const QString& name, const QString& address)
{
    TSkrzynka m;
    m.name = name;
    m.address = address;
    m.sysname = QStringLiteral("skrytex");
    m.keyprv = QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\r\n") + name;
    m.keypub = QStringLiteral("pub ") + name;
    m.csr = QStringLiteral("csr ") + name;
    m.def_toemail = QStringLiteral("biuro@example.org");
    return m;
}

QList<TSkrzynka> twoMailboxes()
{
    return {mailbox(QStringLiteral("Pierwsza"), QStringLiteral("AE:PL-12345-67890-ABCDE-25")),
            mailbox(QStringLiteral("Druga"), QStringLiteral("AE:PL-51278-43816-ZXCVB-35"))};
}

QStringList gridNames(const QTableWidget* grid)
{
    QStringList names;
    for (int r = 0; r < grid->rowCount(); ++r)
        names << (grid->item(r, 2) ? grid->item(r, 2)->text() : QString());
    return names;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Types into the password window and presses its OK button; a window that refuses stays open
// and is then cancelled. Records whether it was still open after OK.
struct PasswordAnswer
{
    QString password;
    QString repeat;
    bool stayedOpen = false;
    QStringList unnamed;
    QString title;

    void operator()(QWidget* modal)
    {
        auto* ask = qobject_cast<BackupPasswordDialog*>(modal);
        if (!ask) {
            modal->close();
            return;
        }
        title = ask->windowTitle();
        unnamed = controlsWithoutAccessibleName(ask);
        ask->ed_password->setText(password);
        if (ask->ed_repeat)
            ask->ed_repeat->setText(repeat);
        ask->btn_ok->click();
        stayedOpen = ask->isVisible();
        if (stayedOpen)
            ask->btn_cancel->click();
    }
};

} // namespace

class TestBackupWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void buttonsFitAndAreNamed();
    void exportWritesSealedFile();
    void exportPasswordRules_data();
    void exportPasswordRules();
    void exportCancelledAtFileName();
    void exportWithoutMailboxDoesNothing();
    void import_data();
    void import();
    void importRefusedBeforePassword_data();
    void importRefusedBeforePassword();

private:
    std::unique_ptr<Tfm_mblist1> openList();
    // Selects the grid's row of the mailbox at index.
    static void selectRow(Tfm_mblist1* w, int index) { w->sg1->setCurrentCell(index, 2); }

    TestProfile m_profile;
    QTemporaryDir m_dir;
};

void TestBackupWindow::initTestCase()
{
    initArtwork();
    initconfig();
    QVERIFY(m_dir.isValid());
}

void TestBackupWindow::init()
{
    mboxes = twoMailboxes();
    savemboxes();
}

std::unique_ptr<Tfm_mblist1> TestBackupWindow::openList()
{
    auto w = std::make_unique<Tfm_mblist1>(nullptr);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("the list was not shown");
    return w;
}

void TestBackupWindow::buttonsFitAndAreNamed()
{
    auto w = openList();
    QCOMPARE(w->btn_export->text(), QStringLiteral("Eksportuj…"));
    QCOMPARE(w->btn_import->text(), QStringLiteral("Importuj…"));
    // Two more buttons still fit the window's width of 650 pixels, with room to spare for
    // a wider desktop font.
    QCOMPARE(w->width(), 650);
    QVERIFY2(w->minimumSizeHint().width() <= 640, qPrintable(QString::number(w->minimumSizeHint().width())));
    const QStringList unnamed = controlsWithoutAccessibleName(w.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    for (const auto mode : {BackupPasswordDialog::NewPassword, BackupPasswordDialog::ExistingPassword}) {
        BackupPasswordDialog ask(w.get(), mode, QStringLiteral("Pierwsza"));
        const QStringList unnamedInDialog = controlsWithoutAccessibleName(&ask);
        QVERIFY2(unnamedInDialog.isEmpty(), qPrintable(unnamedInDialog.join(QStringLiteral(", "))));
        QCOMPARE(ask.ed_password->echoMode(), QLineEdit::Password);
        QCOMPARE(ask.ed_repeat != nullptr, mode == BackupPasswordDialog::NewPassword);
    }
}

void TestBackupWindow::exportWritesSealedFile()
{
    auto w = openList();
    selectRow(w.get(), 1);
    const QString path = m_dir.filePath(QStringLiteral("druga.skrzynka"));
    QString suggested;
    ScriptedFileDialogs files([&](const FileDialogRequest& request) {
        suggested = request.suggestedName;
        return path;
    });
    ScriptedDialogs d;
    d.answer(mrOk);
    PasswordAnswer answer{kPassword, kPassword};
    ModalWatch watch(std::ref(answer));
    QTest::mouseClick(w->btn_export, Qt::LeftButton);

    QCOMPARE(watch.seen, QStringLiteral("BackupPasswordDialog"));
    QCOMPARE(answer.title, QStringLiteral("Skrytex - eksport skrzynki"));
    QVERIFY2(answer.unnamed.isEmpty(), qPrintable(answer.unnamed.join(QStringLiteral(", "))));
    QVERIFY(!answer.stayedOpen);
    QCOMPARE(suggested, QStringLiteral("Druga.skrzynka"));
    QCOMPARE(d.asked.size(), 1);
    QCOMPARE(d.asked.constFirst().type, mtInformation);
    QVERIFY(d.asked.constFirst().text.contains(path));
    QVERIFY(!d.asked.constFirst().text.contains(kPassword));

    QCOMPARE(QFile::permissions(path) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(MailboxBackup::open(MailboxBackup::readFile(path), kPassword), twoMailboxes().at(1));
}

void TestBackupWindow::exportPasswordRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const QString tooShort = QStringLiteral("Hasło musi mieć co najmniej 12 znaków.");
    const QString differ = QStringLiteral("Hasła w obu polach różnią się. Wpisz to samo hasło dwa razy.");
    QTest::newRow("empty") << QString() << QString() << tooShort;
    QTest::newRow("11 characters") << QStringLiteral("ąćęłńóśźż01") << QStringLiteral("ąćęłńóśźż01") << tooShort;
    QTest::newRow("12 characters") << QStringLiteral("ąćęłńóśźż012") << QStringLiteral("ąćęłńóśźż012") << QString();
    QTest::newRow("repeat differs") << kPassword << kPassword + QLatin1Char(' ') << differ;
    QTest::newRow("repeat empty") << kPassword << QString() << differ;
}

void TestBackupWindow::exportPasswordRules()
{
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, refusal);
    auto w = openList();
    selectRow(w.get(), 0);
    int chooserCalls = 0;
    const QString path = m_dir.filePath(QStringLiteral("rules.skrzynka"));
    QFile::remove(path);
    ScriptedFileDialogs files([&](const FileDialogRequest&) {
        ++chooserCalls;
        return path;
    });
    ScriptedDialogs d;
    PasswordAnswer answer{password, repeat};
    ModalWatch watch(std::ref(answer));
    w->btn_export->click();
    QCOMPARE(watch.count, 1);
    if (refusal.isEmpty()) {
        QVERIFY(!answer.stayedOpen);
        QCOMPARE(chooserCalls, 1);
        QCOMPARE(MailboxBackup::open(MailboxBackup::readFile(path), password).name, QStringLiteral("Pierwsza"));
    } else {
        QVERIFY(answer.stayedOpen);
        QCOMPARE(d.texts(), QStringList{refusal});
        QCOMPARE(d.asked.constFirst().caption, QStringLiteral("Błąd"));
        QCOMPARE(d.asked.constFirst().type, mtError);
        QCOMPARE(chooserCalls, 0);
        QVERIFY(!QFile::exists(path));
    }
}

void TestBackupWindow::exportCancelledAtFileName()
{
    auto w = openList();
    selectRow(w.get(), 0);
    ScriptedFileDialogs files;
    ScriptedDialogs d;
    PasswordAnswer answer{kPassword, kPassword};
    ModalWatch watch(std::ref(answer));
    w->btn_export->click();
    QCOMPARE(watch.count, 1);
    QVERIFY(d.asked.isEmpty());
}

void TestBackupWindow::exportWithoutMailboxDoesNothing()
{
    mboxes.clear();
    savemboxes();
    auto w = openList();
    ScriptedFileDialogs files([](const FileDialogRequest&) {
        qWarning("asked for a file name");
        return QString();
    });
    ScriptedDialogs d;
    ModalWatch watch([](QWidget* modal) { modal->close(); });
    w->btn_export->click();
    QCOMPARE(watch.count, 0);
    QVERIFY(d.asked.isEmpty());
}

void TestBackupWindow::import_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("answer"); // to the replace question
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("asked");
    const QString second = QStringLiteral("AE:PL-51278-43816-ZXCVB-35");
    const QString replace =
        QStringLiteral("Skrzynka o adresie %1 jest już na liście jako \"Druga\".\r\nCzy zastąpić ją "
                       "skrzynką \"Z kopii\" z pliku kopii, razem z jej kluczami?")
            .arg(second);
    const QStringList unchanged = {QStringLiteral("Pierwsza"), QStringLiteral("Druga")};
    QTest::newRow("new address") << QStringLiteral("AE:PL-00000-00318-AAAAA-07") << kPassword << int(mrNone)
                                 << QStringList{QStringLiteral("Pierwsza"), QStringLiteral("Druga"),
                                                QStringLiteral("Z kopii")}
                                 << QStringList();
    QTest::newRow("same address, Nie") << second << kPassword << int(mrNo) << unchanged << QStringList{replace};
    QTest::newRow("same address, closed") << second << kPassword << int(mrNone) << unchanged << QStringList{replace};
    QTest::newRow("same address, Tak") << second << kPassword << int(mrYes)
                                       << QStringList{QStringLiteral("Pierwsza"), QStringLiteral("Z kopii")}
                                       << QStringList{replace};
    QTest::newRow("wrong password") << second << QStringLiteral("inne-hasło-123") << int(mrYes) << unchanged
                                    << QStringList{kDamaged};
}

void TestBackupWindow::import()
{
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(int, answer);
    QFETCH(QStringList, names);
    QFETCH(QStringList, asked);
    const QString path = m_dir.filePath(QStringLiteral("import.skrzynka"));
    const TSkrzynka fromFile = mailbox(QStringLiteral("Z kopii"), address);
    QVERIFY(writeBytes(path, MailboxBackup::seal(fromFile, kPassword, kCheap)));
    const QByteArray before = fileHash(configpath);

    auto w = openList();
    ScriptedFileDialogs files([&](const FileDialogRequest& request) {
        return request.kind == FileDialogRequest::OpenFile ? path : QString();
    });
    ScriptedDialogs d;
    d.answer(answer);
    PasswordAnswer typed{password, QString()};
    ModalWatch watch(std::ref(typed));
    QTest::mouseClick(w->btn_import, Qt::LeftButton);

    QCOMPARE(watch.seen, QStringLiteral("BackupPasswordDialog"));
    QCOMPARE(typed.title, QStringLiteral("Skrytex - import skrzynki"));
    QVERIFY2(typed.unnamed.isEmpty(), qPrintable(typed.unnamed.join(QStringLiteral(", "))));
    QCOMPARE(d.texts(), asked);
    QCOMPARE(gridNames(w->sg1), names);
    QStringList stored;
    for (const TSkrzynka& m : storedMailboxes())
        stored << m.name;
    QCOMPARE(stored, names);
    const int at = int(names.indexOf(QStringLiteral("Z kopii")));
    if (at < 0) {
        QCOMPARE(fileHash(configpath), before);
    } else {
        QCOMPARE(storedMailboxes().at(at), fromFile);
        QCOMPARE(w->sg1->currentRow(), at);
    }
}

void TestBackupWindow::importRefusedBeforePassword_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    const QByteArray sealed = MailboxBackup::seal(
        mailbox(QStringLiteral("X"), QStringLiteral("AE:PL-00000-00318-AAAAA-07")), kPassword, kCheap);
    QByteArray newer = sealed;
    newer[16] = 7;
    QTest::newRow("foreign file") << QByteArray("%PDF-1.7\n")
                                  << QStringLiteral("Wybrany plik nie jest kopią skrzynki "
                                                    "programu Skrytex.");
    QTest::newRow("newer version") << newer
                                   << QStringLiteral("Ta kopia skrzynki ma format w wersji 7, którego ten program nie "
                                                     "zna.\r\nZaimportuj ją nowszą wersją programu Skrytex.");
    QTest::newRow("cut in the header") << sealed.left(30) << kDamaged;
}

void TestBackupWindow::importRefusedBeforePassword()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("refused.bin"));
    QVERIFY(writeBytes(path, file));
    const QByteArray before = fileHash(configpath);
    auto w = openList();
    ScriptedFileDialogs files([&](const FileDialogRequest& request) {
        return request.kind == FileDialogRequest::OpenFile ? path : QString();
    });
    ScriptedDialogs d;
    ModalWatch watch([](QWidget* modal) { modal->close(); });
    w->btn_import->click();
    QCOMPARE(watch.count, 0);
    QCOMPARE(d.texts(), QStringList{message});
    QCOMPARE(d.asked.constFirst().caption, QStringLiteral("Błąd"));
    QCOMPARE(gridNames(w->sg1), (QStringList{QStringLiteral("Pierwsza"), QStringLiteral("Druga")}));
    QCOMPARE(fileHash(configpath), before);
}

QTEST_MAIN(TestBackupWindow)
#include "tst_backupwindow.moc"
