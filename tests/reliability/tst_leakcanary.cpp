// Proof that the sanitizer suite still sees a leak in our code: each case loses memory on
// purpose, inside a test function that QtTest calls through QtCore, as every test's code is
// called. Built in the sanitizer build only; the test passes when LeakSanitizer reports the
// leak at exit, under the suppressions the suite uses.
#include <QObject>
#include <QtTest>

#include <openssl/evp.h>

#include <cstdio>

class TestLeakCanary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leak()
    {
        const QByteArray which = qgetenv("SKRYTEX_LEAK");
        if (which == "object") {
            // An object of ours that nobody deletes.
            auto *lost = new QObject;
            lost->setObjectName(QStringLiteral("lost"));
            std::printf("leaking %s\n", qPrintable(lost->objectName()));
        } else if (which == "library") {
            // A library object we forgot to free: the library's frames are on top of the stack.
            EVP_PKEY *lost = EVP_PKEY_new();
            QVERIFY(lost);
        } else {
            QFAIL("SKRYTEX_LEAK must be object or library");
        }
    }
};

QTEST_GUILESS_MAIN(TestLeakCanary)
#include "tst_leakcanary.moc"
