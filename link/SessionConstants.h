// What every board session shares, the window's and boardctl's: the board's default port and the
// command line that ends a session at the board.
#pragma once

inline constexpr const char* DefaultBoardPort = "1020";
inline constexpr const char* CloseSessionCommand = "CLOSE_SESSION";
