#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every target needs: an application object (some Qt classes look for one), quiet Qt
// warnings (the inputs are broken on purpose; printing each would dominate the run), and a
// property check that ends the run as a crash, so that libFuzzer keeps the input.

namespace fuzz {

inline void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

inline void startApplication()
{
    static int argc = 1;
    static char name[] = "skrytex-fuzz";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(quietMessages);
    static QCoreApplication app(argc, argv);
}

[[noreturn]] inline void propertyFailed(const char* condition, const char* file, int line, const QString& detail)
{
    std::fprintf(stderr, "\nProperty failed: %s\n  at %s:%d\n", condition, file, line);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", qPrintable(detail.left(2000)));
    std::abort();
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::propertyFailed(#condition, __FILE__, __LINE__, QString());                                         \
    } while (false)

#define FUZZ_CHECK_DETAIL(condition, detail)                                                                           \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::propertyFailed(#condition, __FILE__, __LINE__, (detail));                                          \
    } while (false)
