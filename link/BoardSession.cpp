/*
 * Takes a caller's line socket through one session: settings before the connect, pieces read into
 * the caller's buffer, and an end that drains before it closes.
 */
#include "link/BoardSession.h"

#include "platform/socket/LineSocket.h"

#include <cstring>

void ConnectBoardSession(TLineSocket& Socket, const std::string& Addr, const std::string& Port) {
    Socket.SetProto("tcp");
    Socket.SetPort(Port);
    Socket.SetAddr(Addr);
    Socket.SetLineMode(true);
    Socket.SetLineEnd("\r\n");
    Socket.Connect();
}

std::optional<std::string_view> ReceiveLinePiece(TLineSocket& Socket,
                                                 std::array<char, 1024>& Buffer) {
    // One byte is held back for the NUL, so a full receive of 1023 bytes puts it at index 1023,
    // the last.
    const int Count = Socket.Receive(Buffer.data(), static_cast<int>(Buffer.size()) - 1);
    if (Count <= 0)
        return std::nullopt;
    Buffer[static_cast<size_t>(Count)] = '\0';
    // The view points into Buffer, so the next receive into that buffer overwrites its text.
    return std::string_view(Buffer.data(), ::strnlen(Buffer.data(), static_cast<size_t>(Count)));
}

TSessionEnd EndBoardSession(TLineSocket& Socket, std::chrono::steady_clock::time_point Deadline) {
    // Read before the drain, so a socket that was not connected to begin with doesn't count as a
    // lost connection.
    const bool WasConnected = Socket.State() == TSocketState::wsConnected;
    TSessionEnd End;
    End.NotHandedOver = Socket.Drain(Deadline);
    End.ConnectionLost = WasConnected && Socket.State() != TSocketState::wsConnected;
    Socket.Close();
    return End;
}

std::string CannotConnectLogLine(uint16_t ErrCode) {
    return "Can't connect, error #" + std::to_string(ErrCode);
}

std::string DisconnectedLogLine(uint16_t ErrCode) {
    return ErrCode != 0 ? "Disconnected, error #" + std::to_string(ErrCode)
                        : std::string("Disconnected");
}
