// What the window's board session and boardctl's share on the line socket: the connect sequence,
// one receive into the reader's buffer, the orderly end, and the texts the window logs for the
// session's events. The handlers around them, and what they do with each outcome, are each
// program's own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TLineSocket;

// Sets Socket up as the window's Send button does, TCP to Addr and Port in line mode with CR LF,
// and starts the connect. A refusal of any step raises ESocketException.
void ConnectBoardSession(TLineSocket& Socket, const std::string& Addr, const std::string& Port);

// One receive into Buffer, as the window's data-available handler takes a piece: at most 1023
// bytes with a NUL after them, and a NUL among them ending the line. None when nothing came.
std::optional<std::string_view> ReceiveLinePiece(TLineSocket& Socket,
                                                 std::array<char, 1024>& Buffer);

// How an orderly end went: the bytes the board's system did not take (0 when it took
// everything), and whether the connection had gone before the close.
struct TSessionEnd {
    size_t NotHandedOver = 0;
    bool ConnectionLost = false;
};

// The window's Disconnect: waits until the board's system has acknowledged every byte (or the
// socket's stall limit passes, or Deadline), then closes. A close while the board reports would
// otherwise be a reset that drops what the system still held.
TSessionEnd EndBoardSession(TLineSocket& Socket, std::chrono::steady_clock::time_point Deadline =
                                                     std::chrono::steady_clock::time_point::max());

// "Can't connect, error #10061", as the log shows a failed connect.
std::string CannotConnectLogLine(uint16_t ErrCode);
// "Disconnected", or with the error: "Disconnected, error #10054".
std::string DisconnectedLogLine(uint16_t ErrCode);
