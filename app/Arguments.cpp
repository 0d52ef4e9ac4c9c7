/*
 * Walks the arguments once, left to right, matching each by its exact, case-sensitive text against
 * fixed name tables. An argument either ends the walk with a result or is passed over, and an
 * option with a separate value takes the next argument along. The tables must match what Qt
 * consumes, or a value would be read as an option.
 */
#include "app/Arguments.h"

#include <algorithm>
#include <string_view>

namespace {

// The options that Qt 6.4 takes out of a program's arguments (QCoreApplication, QGuiApplication,
// QApplication and the xcb platform), each written with one dash or two.
constexpr std::string_view QtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                                   "platformtheme",   "plugin",
                                                   "qwindowgeometry", "geometry",
                                                   "qwindowtitle",    "title",
                                                   "qwindowicon",     "icon",
                                                   "session",         "style",
                                                   "stylesheet",      "qmljsdebugger",
                                                   "display",         "name",
                                                   "visual"};
constexpr std::string_view QtFlags[] = {"reverse", "testability", "widgetcount", "qdevel",
                                        "qdebug",  "nograb",      "dograb"};
// Those that also take their value after "=" in the same argument.
constexpr std::string_view QtOptionsWithJoinedValue[] = {"style", "stylesheet", "qmljsdebugger"};

bool IsOneOf(std::string_view Name, std::span<const std::string_view> Names) {
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

TArgumentsRead UsageError(std::string Error) {
    return {TRunRequest::BadUsage, std::move(Error) + " (see: boardterm --help)"};
}

} // namespace

TArgumentsRead ReadArguments(std::span<const char* const> Arguments) {
    for (size_t Index = 0; Index < Arguments.size(); ++Index) {
        const std::string_view Argument = Arguments[Index];
        if (Argument == "-h" || Argument == "--help")
            return {TRunRequest::Help, {}};
        if (Argument == "-V" || Argument == "-v" || Argument == "--version")
            return {TRunRequest::Version, {}};
        // The length test comes first because Argument[1] is read below; it also turns away an
        // empty argument and a lone dash.
        if (Argument.size() < 2 || Argument[0] != '-')
            return UsageError("unexpected argument \"" + std::string(Argument) + "\"");
        // Qt reads "--style" as "-style".
        std::string_view Name = Argument.substr(Argument[1] == '-' ? 2 : 1);
        if (IsOneOf(Name, QtFlags))
            continue;
        if (IsOneOf(Name, QtOptionsWithValue)) {
            // The value is skipped unread, whatever it looks like: in "-title --help" the second
            // argument is the title, and no help is shown.
            if (++Index == Arguments.size())
                return UsageError("option " + std::string(Argument) + " needs a value");
            continue;
        }
        // For "-style=fusion" Equals is 5 and "style" is looked up; "-title=x" is refused, as
        // "title" is not in that table. An empty value, as in "-style=", passes.
        const size_t Equals = Name.find('=');
        if (Equals != std::string_view::npos &&
            IsOneOf(Name.substr(0, Equals), QtOptionsWithJoinedValue))
            continue;
        return UsageError("unknown option \"" + std::string(Argument) + "\"");
    }
    // Reached with no arguments or with Qt's alone: the empty braces give the default request,
    // Window, and no error text.
    return {};
}
