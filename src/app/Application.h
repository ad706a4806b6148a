#pragma once

#include <QApplication>

// The application object. An error that no handler caught is shown to the user in a plain
// error box, and the program goes on.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static void reportError(const QString& message);
    // Installs Qt's own Polish translations; false when the system has none.
    bool loadQtTranslations();
};

// Registers the pictures built into the program (the UI library is static: without this the
// linker would drop them).
void initArtwork();
