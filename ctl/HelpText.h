// What boardctl --help and COMMAND --help print; the manual page (packaging/boardctl.1) says the
// same at more length.
#pragma once

#include <string_view>

// These numbers are typed by hand and have to match TExitStatus, from Done at 0 to
// CannotWriteOutput at 5; nothing checks that at compile time. Adjacent literals are joined with
// nothing between them, so each line carries its own \n, here and in the texts below.
inline constexpr std::string_view ExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  bad usage\n"
    "  2  cannot connect\n"
    "  3  connection lost (where reconnecting is off)\n"
    "  4  timed out\n"
    "  5  cannot write the output\n";

// Port 1020 is plain text here, not built from DefaultBoardPort, so a change of that constant has
// to be made here as well. The same goes for the pin ranges, which PinHelp and RecordHelp repeat.
inline constexpr std::string_view ProgramHelp =
    "Usage: boardctl COMMAND [OPTIONS] ...\n"
    "\n"
    "The board from a shell, a script and a spreadsheet: boardctl talks to the board as the\n"
    "boardterm window does, with the window's own socket, encoding and report intake.\n"
    "A BOARD is ADDRESS[:PORT]: a numeric IPv4 address or a host name; port 1020 if left out.\n"
    "\n"
    "Commands:\n"
    "  watch BOARD                    print every line the board sends (--json, --state)\n"
    "  record BOARD --output FILE     record every line to CSV or JSON Lines\n"
    "  send BOARD LINE...             send command lines (--expect REGEX waits for a reply)\n"
    "  pin BOARD PIN on|off|toggle    switch one pin (D0..D13, P0..P7)\n"
    "  plot FILE --output IMAGE.png   draw a recording\n"
    "  plot --live BOARD|FILE         draw a board's readings, or a recording as it grows, live\n"
    "  bridge --broker HOST[:PORT] NAME=BOARD...\n"
    "                                 put boards on an MQTT broker (where built with MQTT)\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; boardctl COMMAND --help shows a command's\n"
    "  -V, --version  show the version\n"
    "\n";

// The delays of 1 s and 30 s describe TBoardLink's reconnecting and also stand in RecordHelp, so a
// new limit has to be changed in both texts. Status 3 is TExitStatus::ConnectionLost.
inline constexpr std::string_view WatchHelp =
    "Usage: boardctl watch [OPTIONS] BOARD\n"
    "\n"
    "Prints every line the board sends as it comes, each led by its local time to the\n"
    "millisecond, until Ctrl+C. Reconnects after a loss (1 s, doubling to 30 s).\n"
    "\n"
    "Options:\n"
    "  --json          one JSON object a line: time, line, records, state (null: not reported)\n"
    "  --state         on a terminal, a live table of the analog readings and the pins,\n"
    "                  redrawn at most 10 times a second; lines when stdout is no terminal\n"
    "  --no-reconnect  end with exit status 3 when the connection is lost\n"
    "  -h, --help      show this help\n"
    "\n";

// The forms given for --duration are those ParseDuration takes: 90s is 90 seconds, 10m is 600, 2h
// is 7200, and a bare 90 equals 90s. The columns listed come to 34: three leading ones, 6 analog,
// 14 D, 8 P, 2 R and the line.
inline constexpr std::string_view RecordHelp =
    "Usage: boardctl record [OPTIONS] BOARD --output FILE\n"
    "\n"
    "Records every line the board sends until Ctrl+C, SIGTERM, --duration or --lines, one row\n"
    "an event (line, connected, disconnected, bad-report) with the board state after it.\n"
    "Rows are written whole and flushed at least once a second and at every stop. When the\n"
    "board goes away, a disconnected row, then reconnecting (1 s, doubling to 30 s).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    the recording (required)\n"
    "  --format csv|jsonl   CSV (RFC 4180, the default) or JSON Lines; by default as the\n"
    "                       file's extension says (.jsonl), else CSV\n"
    "  --duration D         stop after D: 90s, 10m, 2h (a bare number is seconds)\n"
    "  --lines N            stop after N lines\n"
    "  --force              overwrite an existing FILE\n"
    "  --append             add to an existing recording of the same format\n"
    "  --no-reconnect       end with exit status 3 when the connection is lost\n"
    "  -h, --help           show this help\n"
    "\n"
    "Columns: time, elapsed_s, event, A0..A5, D0..D13, P0..P7, R0, R1, line.\n"
    "\n";

// An escape that is not "$" and two hex digits makes the link answer BadEscape with nothing sent.
// The wait for the board's system to take every byte is what TBoardLink::EndSession does before
// closing. Status 4 is TExitStatus::TimedOut.
inline constexpr std::string_view SendHelp =
    "Usage: boardctl send [OPTIONS] BOARD LINE...\n"
    "\n"
    "Sends each LINE as the window's Send does, then ends the connection in order once the\n"
    "board's system has taken every byte.\n"
    "\n"
    "Options:\n"
    "  --no-crlf            send no CR LF after each line\n"
    "  --binary             decode $XY escapes (two hex digits) in each line\n"
    "  --close-session      send CLOSE_SESSION last, as the window does when it closes\n"
    "  --expect REGEX       wait for a received line that matches; print it\n"
    "  --timeout SECONDS    how long --expect waits (default 5); exit status 4 past it\n"
    "  -h, --help           show this help\n"
    "\n";

// Only toggle needs the board's report first: SendPinCommand takes a definite value, so the
// opposite can be worked out only from a known state. That is why the timeout applies to toggle
// and not to on or off.
inline constexpr std::string_view PinHelp =
    "Usage: boardctl pin [OPTIONS] BOARD PIN on|off|toggle\n"
    "\n"
    "Sends the window's single-pin command for PIN (D0..D13, P0..P7). The action is 1 or on,\n"
    "0 or off, or toggle, in any case, as the bridge takes it. toggle waits for the board to\n"
    "report the pin, sends the opposite and prints the pin's new state.\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS    how long toggle waits for the pin's report (default 5); exit\n"
    "                       status 4 past it\n"
    "  -h, --help           show this help\n"
    "\n";

// RunPlot and RunLive enforce much of this text, so the two change together: one positional
// argument, --output required without --live and refused with it, --span only with --live,
// --no-reconnect only with a live board. The span limit of 168h is 604800 seconds, and 1600x900 is
// DefaultSize. The file test comes before the board is read, so a missing "run.csv" is reported as
// no such file and is not tried as a host name. ReadCommandLine prints the text as it stands, so
// its last line end has to be in it.
inline constexpr std::string_view PlotHelp =
    "Usage: boardctl plot [OPTIONS] FILE --output IMAGE.png\n"
    "       boardctl plot --live [OPTIONS] BOARD|FILE\n"
    "\n"
    "Draws a recording (CSV or JSON Lines of boardctl record): the analog readings over time,\n"
    "the pins as on/off bands below them, the times the board was away shaded.\n"
    "With --live, a window draws the same picture of the last span as it comes: of a board,\n"
    "connected, reconnected and read as watch does, or of a recording that another boardctl\n"
    "record is writing, followed as tail -f follows a file (read again from its start when it\n"
    "is replaced or cut). It is a file when a file of that name is there, or when its name ends\n"
    "in .csv, .jsonl or .json or holds a folder; a board otherwise.\n"
    "\n"
    "Options:\n"
    "  -o, --output IMAGE.png  the picture (required without --live)\n"
    "  --size WxH              its size in pixels (default 1600x900; with --live the plot's in\n"
    "                          the window, default 1000x560)\n"
    "  --live                  a live window (needs a display)\n"
    "  --span D                with --live, the time shown: 30s, 10m, 2h (default 60s; 1s to\n"
    "                          168h)\n"
    "  --no-reconnect          with --live and a board, no reconnecting after a loss\n"
    "  -h, --help              show this help\n"
    "\n"
    "Keys of the live window:\n"
    "  Space    pause and resume the scrolling; the readings go on being kept\n"
    "  + and -  a shorter and a longer span\n"
    "  Ctrl+S   save the picture shown as boardctl-plot-DATE-TIME.png in the current folder,\n"
    "           never over a file that is there; the file's name goes to stdout\n"
    "  Ctrl+C   copy the picture\n"
    "  q        end, as the window's close, Ctrl+C in the console and SIGTERM do (status 0)\n"
    "\n";
