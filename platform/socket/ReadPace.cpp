#include "platform/socket/ReadPace.h"

void TReadPace::NoteRead(TTime Now, size_t Count) {
    if (!FReadBefore || Now - FPeriodStart >= DenseReadGap) {
        // The period before counts only where it ended right where this one begins.
        FPreviousPeriodBytes =
            FReadBefore && Now - FPeriodStart < 2 * DenseReadGap ? FPeriodBytes : 0;
        FPeriodStart = Now;
        FPeriodBytes = 0;
    }
    FPeriodBytes += Count;
    FLastRead = Now;
    FReadBefore = true;
}

bool TReadPace::ShouldWait(TTime Now) const {
    return FReadBefore && Now - FLastRead < DenseReadGap &&
           FPeriodBytes + FPreviousPeriodBytes < FloodBytes;
}
