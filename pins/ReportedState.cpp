/*
 * Gives each record one bit: kind 'A' indexes the analog bits directly, and other kinds become a
 * pin entry placed after them.
 */
#include "pins/ReportedState.h"

void TReportedState::MarkReported(const TReportRecord& Record) {
    int Entry = Record.Number;
    switch (Record.Kind) {
    case 'A':
        Reported.set(static_cast<size_t>(Record.Number));
        return;
    case 'P':
        Entry += TBoardState::ExpanderBase;
        break;
    case 'R':
        Entry += TBoardState::RBase;
        break;
    default:
        break;
    }
    Reported.set(static_cast<size_t>(TBoardState::AnalogCount) + static_cast<size_t>(Entry));
}
