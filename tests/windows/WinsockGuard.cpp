// The Windows test programs' guard against traffic beyond loopback, linked into each of them.
// Before main runs it rewrites the import tables of every module loaded in the process (the
// program, Qt's network library, everything else), so that each call of Winsock's connect,
// WSAConnect, sendto and WSASendTo comes here first. A call aimed at any address outside
// 127.0.0.0/8 and ::1 is refused before it reaches Winsock, and the process aborts, so the test
// that made it fails. Connecting by host name is refused outright: tests use numeric addresses.
// Modules loaded later (Qt's plugins) are not rewritten; none of them opens a connection.
#include "tests/support/LoopbackAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

namespace {

using TConnect = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using TWsaConnect = int(WSAAPI*)(SOCKET, const sockaddr*, int, LPWSABUF, LPWSABUF, LPQOS, LPQOS);
using TSendTo = int(WSAAPI*)(SOCKET, const char*, int, int, const sockaddr*, int);
using TWsaSendTo = int(WSAAPI*)(SOCKET, LPWSABUF, DWORD, LPDWORD, DWORD, const sockaddr*, int,
                                LPWSAOVERLAPPED, LPWSAOVERLAPPED_COMPLETION_ROUTINE);

TConnect RealConnect = nullptr;
TWsaConnect RealWsaConnect = nullptr;
TSendTo RealSendTo = nullptr;
TWsaSendTo RealWsaSendTo = nullptr;

bool IsLoopback(const sockaddr* Address, int Length) {
    return Length >= 0 &&
           IsLoopbackAddress(Address, static_cast<size_t>(Length), TOtherFamilies::Refuse);
}

[[noreturn]] void Refuse(const char* Call, const sockaddr* Address) {
    char Text[INET6_ADDRSTRLEN];
    const unsigned Port = DescribeAddress(Address, Text);
    std::fprintf(stderr, "netguard: refused %s to %s port %u: tests stay on loopback\n", Call, Text,
                 Port);
    std::fflush(stderr);
    std::abort();
}

int WSAAPI GuardedConnect(SOCKET Socket, const sockaddr* Address, int Length) {
    if (!IsLoopback(Address, Length))
        Refuse("connect", Address);
    return RealConnect(Socket, Address, Length);
}

int WSAAPI GuardedWsaConnect(SOCKET Socket, const sockaddr* Address, int Length,
                             LPWSABUF CallerData, LPWSABUF CalleeData, LPQOS Sqos, LPQOS Gqos) {
    if (!IsLoopback(Address, Length))
        Refuse("WSAConnect", Address);
    return RealWsaConnect(Socket, Address, Length, CallerData, CalleeData, Sqos, Gqos);
}

int WSAAPI GuardedSendTo(SOCKET Socket, const char* Buffer, int Length, int Flags,
                         const sockaddr* Address, int AddressLength) {
    if (Address != nullptr && !IsLoopback(Address, AddressLength))
        Refuse("sendto", Address);
    return RealSendTo(Socket, Buffer, Length, Flags, Address, AddressLength);
}

int WSAAPI GuardedWsaSendTo(SOCKET Socket, LPWSABUF Buffers, DWORD Count, LPDWORD Sent, DWORD Flags,
                            const sockaddr* Address, int AddressLength, LPWSAOVERLAPPED Overlapped,
                            LPWSAOVERLAPPED_COMPLETION_ROUTINE Completion) {
    if (Address != nullptr && !IsLoopback(Address, AddressLength))
        Refuse("WSASendTo", Address);
    return RealWsaSendTo(Socket, Buffers, Count, Sent, Flags, Address, AddressLength, Overlapped,
                         Completion);
}

[[noreturn]] void RefuseByName(const char* Call) {
    std::fprintf(stderr, "netguard: refused %s: tests connect to numeric loopback addresses\n",
                 Call);
    std::fflush(stderr);
    std::abort();
}

BOOL WSAAPI GuardedConnectByNameA(SOCKET, LPCSTR, LPCSTR, LPDWORD, LPSOCKADDR, LPDWORD, LPSOCKADDR,
                                  const timeval*, LPWSAOVERLAPPED) {
    RefuseByName("WSAConnectByNameA");
}

BOOL WSAAPI GuardedConnectByNameW(SOCKET, LPWSTR, LPWSTR, LPDWORD, LPSOCKADDR, LPDWORD, LPSOCKADDR,
                                  const timeval*, LPWSAOVERLAPPED) {
    RefuseByName("WSAConnectByNameW");
}

// Keep, where there is one, stores Winsock's own function for its guard to call on.
struct TReplacement {
    const char* Name;
    void* Guarded;
    void (*Keep)(void* Real) = nullptr;
    void* Real = nullptr;
};

TReplacement Replacements[] = {
    {"connect", reinterpret_cast<void*>(&GuardedConnect),
     [](void* Real) { RealConnect = reinterpret_cast<TConnect>(Real); }},
    {"WSAConnect", reinterpret_cast<void*>(&GuardedWsaConnect),
     [](void* Real) { RealWsaConnect = reinterpret_cast<TWsaConnect>(Real); }},
    {"sendto", reinterpret_cast<void*>(&GuardedSendTo),
     [](void* Real) { RealSendTo = reinterpret_cast<TSendTo>(Real); }},
    {"WSASendTo", reinterpret_cast<void*>(&GuardedWsaSendTo),
     [](void* Real) { RealWsaSendTo = reinterpret_cast<TWsaSendTo>(Real); }},
    {"WSAConnectByNameA", reinterpret_cast<void*>(&GuardedConnectByNameA)},
    {"WSAConnectByNameW", reinterpret_cast<void*>(&GuardedConnectByNameW)},
};

// Points every import slot of Module that holds one of Winsock's functions at its guard.
void GuardImportsOf(HMODULE Module) {
    auto* Base = reinterpret_cast<BYTE*>(Module);
    const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base);
    if (Dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(Base + Dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Imports =
        Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (Imports.VirtualAddress == 0)
        return;
    for (auto* Descriptor =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(Base + Imports.VirtualAddress);
         Descriptor->Name != 0; ++Descriptor) {
        for (auto* Slot = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Descriptor->FirstThunk);
             Slot->u1.Function != 0; ++Slot) {
            for (const TReplacement& Replacement : Replacements) {
                if (Replacement.Real == nullptr ||
                    reinterpret_cast<void*>(Slot->u1.Function) != Replacement.Real)
                    continue;
                DWORD Previous = 0;
                VirtualProtect(&Slot->u1.Function, sizeof Slot->u1.Function, PAGE_READWRITE,
                               &Previous);
                Slot->u1.Function = reinterpret_cast<ULONG_PTR>(Replacement.Guarded);
                VirtualProtect(&Slot->u1.Function, sizeof Slot->u1.Function, Previous, &Previous);
            }
        }
    }
}

struct TWinsockGuard {
    TWinsockGuard() {
        const HMODULE Winsock = LoadLibraryA("ws2_32.dll");
        if (Winsock == nullptr) {
            std::fprintf(stderr, "netguard: ws2_32.dll cannot be loaded\n");
            std::abort();
        }
        for (TReplacement& Replacement : Replacements) {
            Replacement.Real = reinterpret_cast<void*>(GetProcAddress(Winsock, Replacement.Name));
            if (Replacement.Keep)
                Replacement.Keep(Replacement.Real);
        }

        const HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
        if (Snapshot == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "netguard: the process's modules cannot be listed\n");
            std::abort();
        }
        MODULEENTRY32W Entry{};
        Entry.dwSize = sizeof Entry;
        for (BOOL More = Module32FirstW(Snapshot, &Entry); More;
             More = Module32NextW(Snapshot, &Entry))
            if (Entry.hModule != Winsock)
                GuardImportsOf(Entry.hModule);
        CloseHandle(Snapshot);
    }
};

// Constructed before main, while the process has loaded only what its import tables name.
const TWinsockGuard Guard;

} // namespace
