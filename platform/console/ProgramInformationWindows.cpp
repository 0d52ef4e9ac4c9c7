#include "platform/console/ProgramInformation.h"

#include "platform/text/StandardOutput.h"

#include <string>

#include <windows.h>

namespace {

std::wstring Widen(std::string_view Text) {
    if (Text.empty())
        return {};
    const int Size =
        MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Wide(static_cast<size_t>(Size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), Size);
    return Wide;
}

// A standard output that leads somewhere: a console program's console, or a pipe or file that
// the starting process handed over (as a windowed program gets one from a redirect).
bool HasStandardOutput() {
    const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
    return Output != nullptr && Output != INVALID_HANDLE_VALUE &&
           GetFileType(Output) != FILE_TYPE_UNKNOWN;
}

// The console of the process that started this one (a command prompt's), written to directly:
// the C library's streams of a windowed program were set up without it.
bool WriteToParentConsole(const std::wstring& Text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE Console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    bool Written = false;
    if (Console != INVALID_HANDLE_VALUE) {
        // The prompt has already printed its next prompt: the text starts on a line of its own.
        const std::wstring Shown = L"\r\n" + Text;
        DWORD Count = 0;
        Written = WriteConsoleW(Console, Shown.data(), static_cast<DWORD>(Shown.size()), &Count,
                                nullptr) != 0;
        CloseHandle(Console);
    }
    FreeConsole();
    return Written;
}

std::wstring WithWindowsLineEnds(std::string_view Text) {
    std::wstring Lines;
    for (const wchar_t Character : Widen(Text)) {
        if (Character == L'\n')
            Lines += L'\r';
        Lines += Character;
    }
    return Lines;
}

} // namespace

bool ShowProgramInformation(std::string_view Title, std::string_view Text) {
    if (HasStandardOutput())
        return WriteToStandardOutput(Text);
    const std::wstring Lines = WithWindowsLineEnds(Text);
    if (WriteToParentConsole(Lines))
        return true;
    return MessageBoxW(nullptr, Lines.c_str(), Widen(Title).c_str(), MB_OK | MB_ICONINFORMATION) !=
           0;
}
