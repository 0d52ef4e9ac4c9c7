// Tells the service manager (systemd) how a program started as a service stands: ready, stopping,
// a status line, and the watchdog's keep-alive, as datagrams to the socket that NOTIFY_SOCKET
// names (the protocol of sd_notify(3), written here rather than linking libsystemd for it).
// Where no service manager asks, on Windows too, nothing is sent. What to say is the caller's.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// Sends State, newline-separated KEY=VALUE lines ("READY=1\nSTATUS=..."); false when no service
// manager asked or the datagram did not go.
bool NotifyServiceManager(std::string_view State);

// The watchdog interval the service manager asks of this process (WATCHDOG_USEC, with
// WATCHDOG_PID naming this process when set), or none: "WATCHDOG=1" is then due within it.
std::optional<std::chrono::microseconds> ServiceWatchdogInterval();
