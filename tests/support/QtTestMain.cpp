// GoogleTest main for tests that need widgets: the application object the program itself uses,
// on whatever platform QT_QPA_PLATFORM names (the test run sets offscreen), with the font engine
// the program chooses. Qt's offscreen platform on Windows finds none of the system's fonts: the
// test run names a folder of them (BOARDTERM_TEST_FONTS), which is added there.
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/FontEngine.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int Argc, char** Argv) {
    testing::InitGoogleTest(&Argc, Argv);
    ChooseFontEngine(Argc, Argv);
    TGuardedApplication App(Argc, Argv);
    const QDir Fonts(qEnvironmentVariable("BOARDTERM_TEST_FONTS"));
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        qEnvironmentVariableIsSet("BOARDTERM_TEST_FONTS"))
        for (const QString& Name : Fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
            QFontDatabase::addApplicationFont(Fonts.filePath(Name));
    return RUN_ALL_TESTS();
}
