// The report intake handlers: one received piece a data-available event, logged, normalised and
// handed to the record loop. An error leaving here is the socket's to catch: it aborts the session.
#include "app/TForm1.h"

#include "link/BoardSession.h"
#include "platform/socket/LineSocket.h"
#include "telemetry/LineIntake.h"
#include "telemetry/ReportText.h"

void TForm1::CliSocketDataAvailable(QObject* /*Sender*/, uint16_t /*ErrCode*/) {
    FTokenPos = 1;
    if (const std::optional<std::string_view> Piece = ReceiveLinePiece(*CliSocket, FRcvBuf))
        ParseReport(*Piece);
}

void TForm1::ParseReport(std::string_view Line) {
    TakeReportLine(
        Line, [this](std::string_view Trimmed) { ShowReceivedLine(Trimmed); }, FTokenPos, FToken,
        FLineDone, FReportKind, FBoard, *FDisplays);
}

void TForm1::ShowReceivedLine(std::string_view Line) {
    ShowLogLine(LogTextOfReceivedLine(Line, CliSocket->LineEnd()));
}
