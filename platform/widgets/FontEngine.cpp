/*
 * Selects Qt's DirectWrite font engine under Wine by setting QT_QPA_PLATFORM, which Qt reads as
 * the application object is made, so ChooseFontEngine must run before that.
 */
#include "platform/widgets/FontEngine.h"

#include "platform/widgets/Wine.h"

#include <QByteArray>
#include <QtGlobal>

#include <string_view>

std::string FontEngineForThisSystem() {
    return RunningUnderWine() ? "directwrite" : "";
}

void ChooseFontEngine(int Argc, char** Argv) {
    const std::string Engine = FontEngineForThisSystem();
    if (Engine.empty())
        return;
    // A platform named on the command line takes precedence and is left alone.
    for (int Index = 1; Index < Argc; ++Index)
        if (std::string_view(Argv[Index]) == "-platform")
            return;
    const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
    // Only an unset, empty or plain "windows" value is replaced; one that already has options, as
    // in "windows:...", stays.
    if (!Platform.isEmpty() && Platform != "windows")
        return;
    qputenv("QT_QPA_PLATFORM", QByteArray("windows:fontengine=") + Engine.c_str());
}
