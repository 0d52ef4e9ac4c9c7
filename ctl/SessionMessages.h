// What boardctl's commands say on stderr when a board session fails, in the same words for
// watch, record, send and pin: a connect that failed, and a connection lost or closed by the
// board. Printing them, and the exit status, are the command's.
#pragma once

#include "ctl/BoardLink.h"

#include <cstdint>
#include <string>
#include <string_view>

// "cannot connect to 127.0.0.1:1020: error #10061"; Reason as ConnectFailed gives it.
std::string CannotConnectMessage(const TBoardAddress& Address, std::string_view Reason);

// "connection to 127.0.0.1:1020 lost: error #10054", or "... closed by the board" for ErrCode 0,
// as Disconnected gives it.
std::string ConnectionLostMessage(const TBoardAddress& Address, uint16_t ErrCode);
