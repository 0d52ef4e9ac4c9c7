// Whether this Windows program runs under Wine rather than Windows, for the few places where
// Wine behaves otherwise: the font engine the window asks for, the window's placement (an X
// window manager frames it after Wine has shown it), and the test cases that Wine cannot hold
// (they say why; real Windows runs them).
#pragma once

#ifdef _WIN32
#include <windows.h>

inline bool RunningUnderWine() {
    const HMODULE System = GetModuleHandleW(L"ntdll.dll");
    return System != nullptr && GetProcAddress(System, "wine_get_version") != nullptr;
}
#else
inline bool RunningUnderWine() {
    return false;
}
#endif
