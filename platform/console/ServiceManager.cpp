/*
 * Works from environment variables alone and keeps no state between calls. A notification opens a
 * datagram socket, sends the state once and closes the socket again. The watchdog interval counts
 * only when its text is a whole positive number and the process it names, if one is named, is this
 * one.
 */
#include "platform/console/ServiceManager.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// A whole decimal number, or none.
std::optional<int64_t> ReadNumber(std::string_view Text) {
    int64_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // Stopping before the end of the text counts as no number, so "12ab" is refused rather than
    // read as 12.
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

} // namespace
#endif

bool NotifyServiceManager(std::string_view State) {
#ifdef _WIN32
    (void)State;
    return false;
#else
    const char* Path = std::getenv("NOTIFY_SOCKET");
    if (Path == nullptr)
        return false;
    const std::string_view Name(Path);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // A path, or a name in the abstract namespace written with a leading '@'.
    if (Name.size() < 2 || Name.size() > sizeof(Address.sun_path) ||
        (Name.front() != '/' && Name.front() != '@'))
        return false;
    Name.copy(Address.sun_path, Name.size());
    if (Name.front() == '@')
        Address.sun_path[0] = '\0';
    // The length counts only the bytes of the name, as an abstract name has no terminator and
    // further zero bytes would belong to it: "@abc" becomes a zero byte and "abc", 4 bytes after
    // the offset of sun_path.
    const auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Name.size());
    const int Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return false;
    const ssize_t Sent = ::sendto(Socket, State.data(), State.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&Address), Length);
    ::close(Socket);
    return Sent == static_cast<ssize_t>(State.size());
#endif
}

std::optional<std::chrono::microseconds> ServiceWatchdogInterval() {
#ifdef _WIN32
    return std::nullopt;
#else
    const char* Interval = std::getenv("WATCHDOG_USEC");
    if (Interval == nullptr)
        return std::nullopt;
    // A watchdog meant for another process of the service (the one that started this one).
    if (const char* Pid = std::getenv("WATCHDOG_PID")) {
        // A process id that is no number is treated like that of another process: no interval.
        const std::optional<int64_t> Named = ReadNumber(Pid);
        if (!Named || *Named != static_cast<int64_t>(::getpid()))
            return std::nullopt;
    }
    const std::optional<int64_t> Microseconds = ReadNumber(Interval);
    if (!Microseconds || *Microseconds <= 0)
        return std::nullopt;
    return std::chrono::microseconds(*Microseconds);
#endif
}
