// The report intake handlers: one received piece a data-available event, logged, normalised and
// handed to the record loop. An error leaving here is the socket's to catch: it aborts the session.
#include "app/TForm1.h"

#include "platform/socket/LineSocket.h"
#include "telemetry/LineIntake.h"
#include "telemetry/ReportText.h"

#include <cstring>

void TForm1::CliSocketDataAvailable(QObject* /*Sender*/, uint16_t /*ErrCode*/) {
    FTokenPos = 1;
    const int Count = CliSocket->Receive(FRcvBuf.data(), static_cast<int>(FRcvBuf.size()) - 1);
    if (Count <= 0)
        return;
    FRcvBuf[static_cast<size_t>(Count)] = '\0';
    // A NUL among the received bytes ends the line.
    ParseReport(
        std::string_view(FRcvBuf.data(), ::strnlen(FRcvBuf.data(), static_cast<size_t>(Count))));
}

void TForm1::ParseReport(std::string_view Line) {
    TakeReportLine(
        Line, [this](std::string_view Trimmed) { ShowReceivedLine(Trimmed); }, FTokenPos, FToken,
        FLineDone, FReportKind, FBoard, *FDisplays);
}

void TForm1::ShowReceivedLine(std::string_view Line) {
    ShowLogLine(LogTextOfReceivedLine(Line, CliSocket->LineEnd()));
}
