// The main window: every control, the board socket and the state of all subsystems. It is the
// coordinator: its handlers wire the controls to the plain logic in link/, telemetry/ and pins/.
#pragma once

#include "app/MessageLog.h"
#include "app/Settings.h"
#include "link/SessionConstants.h"
#include "pins/BoardState.h"

#include <QDeadlineTimer>
#include <QMargins>
#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TLineSocket;
class TPinPanel;
class TRadioGroup;
class TRotorDial;
class TSectionStrip;
class TReportDisplays;

// A private-range address: nothing but a real board's network may ever see a packet to it.
inline constexpr const char* DefaultBoardAddress = "192.168.1.177";
inline constexpr const char* DesignSendText = "tjbbvbnghjgbnmnbbmnnnnnkkjjnhhgbbbbbvbb";
inline constexpr const char* CloseSessionNotice = "Session with chat Server was closed normally";
// Shown instead when what was sent at the end, the closing command included, did not all go out.
inline constexpr const char* CloseSessionFailedNotice =
    "Session with chat Server was not closed normally: the board did not take all the data sent "
    "to it, CLOSE_SESSION included.";

class TForm1 : public QWidget {
    Q_OBJECT
    friend class TForm1TestAccess;

public:
    static constexpr int ClientWidth = 578;
    static constexpr int ClientHeight = 549;
    // The smallest outer size a saved placement is held to: inside any usual frame the window
    // still shows the command edit, "&Send" and CloseProgram (right and bottom edges 570, 309).
    static constexpr QSize SmallestPlacementSize{ClientWidth, 340};

    // ExecutablePath decides where the main settings file lives (see app/Settings.h).
    explicit TForm1(std::filesystem::path ExecutablePath, QWidget* Parent = nullptr);
    ~TForm1() override;

    // Controls, by their design names.
    QLabel* Label7 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label1 = nullptr;
    TRotorDial* AdvSmoothGauge2 = nullptr;
    QPlainTextEdit* DisplayMemoCliSocket = nullptr;
    QLineEdit* SendEdit = nullptr;
    QLineEdit* ServerEdit = nullptr;
    QLineEdit* PortEditSockCLient = nullptr;
    QPushButton* SendButtonForClientSocket = nullptr;
    QCheckBox* AddCRLFCheckBox = nullptr;
    QCheckBox* AllowBinaryCheckBox = nullptr;
    QPushButton* DisconectButtonClientSocket = nullptr;
    QLineEdit* PortSocketServerEdit = nullptr;
    TRadioGroup* ChoiceTrybeWork = nullptr;
    QPushButton* CloseProgram = nullptr;
    TPinPanel* RVOfficeRadioGroup1 = nullptr;
    TPinPanel* RVOfficeRadioGroupFirstExtend = nullptr;
    TSectionStrip* HeaderAnalog = nullptr;
    TSectionStrip* HeaderControl1 = nullptr;
    TLineSocket* CliSocket = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // Takes the window system's close requests that come while a close is under way.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The layout and the lifecycle are defined in TForm1.cpp; each group of handlers after them
    // beside the logic it wires, in a file that its folder adds to the window's library.
    void CreateControls();
    void BindEvents();

    // Lifecycle.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);
    void CloseProgramClick(QObject* Sender);
    void LoadMainSettings();
    void ApplyPlacement();
    void PlaceInsideFrame();
    // The frame the window manager drew around the window, as far as the native window knows it.
    QMargins FrameMargins() const;
    void SaveMainSettings();
    void ShowLogLine(std::string_view Message);

    // Board session (link/SessionHandlers.cpp).
    void SendButtonForClientSocketClick(QObject* Sender);
    void DisconectButtonClientSocketClick(QObject* Sender);
    void CliSocketSessionConnected(QObject* Sender, uint16_t ErrCode);
    void CliSocketSessionClosed(QObject* Sender, uint16_t ErrCode);
    void CliSocketSendData(QObject* Sender, uint16_t ErrCode);
    void CloseSession();
    void SendCommandLine();

    // Report intake (telemetry/ReportIntake.cpp).
    void CliSocketDataAvailable(QObject* Sender, uint16_t ErrCode);
    void ParseReport(std::string_view Line);
    // Takes its own view of the line: the caller's text is not changed.
    void ShowReceivedLine(std::string_view Line);

    // Pin panels (pins/PinHandlers.cpp).
    void RVOfficeRadioGroup1Click(QObject* Sender);
    void RVOfficeRadioGroup1DblClickItem(QObject* Sender);
    void RVOfficeRadioGroupFirstExtendClick(QObject* Sender);
    void RVOfficeRadioGroupFirstExtendDblClickItem(QObject* Sender);
    // A click on Panel, whose item K is entry FirstEntry + K of the board state.
    void TakePanelClick(const TPinPanel& Panel, int32_t FirstEntry, char Letter);
    void TogglePinAndSend(int32_t PinNumber, int32_t Entry, char Letter);
    bool PinStatesChanged() const;

    std::filesystem::path FExecutablePath;
    std::filesystem::path FIniFileName;
    bool FShownOnce = false;
    // A close is under way: its wait and its box let further close requests in.
    bool FClosing = false;
    // The placement loaded at the first show, until it has been applied with the window framed,
    // the frame it was last applied with (under Wine, Wine's guess at it), and how long a window
    // manager still has to frame it.
    std::optional<TWindowPlacement> FPlacementToApply;
    QMargins FPlacementFrame;
    bool FPlacementFrameGuessed = false;
    QDeadlineTimer FFramingDeadline;
    TMessageLog* FLog = nullptr; // a child of the log box
    std::unique_ptr<TReportDisplays> FDisplays;

    std::array<char, 1024> FRcvBuf{};
    int32_t FTokenPos = 0;
    std::string FToken;
    bool FLineDone = false;
    uint8_t FReportKind = 0;

    TBoardState FBoard;
    TBoardState FBoardSnapshot;
    int32_t FSelectedPin = 0;
};
