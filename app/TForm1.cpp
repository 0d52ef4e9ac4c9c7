#include "app/TForm1.h"

#include "app/Settings.h"
#include "platform/ini/IniStore.h"
#include "platform/socket/LineSocket.h"
#include "platform/text/Latin1.h"
#include "platform/widgets/BoldText.h"
#include "platform/widgets/CommandEdit.h"
#include "platform/widgets/DesignFont.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"
#include "platform/widgets/SteadyScrollBar.h"
#include "platform/widgets/Wine.h"
#include "telemetry/WindowDisplays.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace {

QFont BoldFont(QFont Font) {
    Font.setBold(true);
    return Font;
}

QStringList PinItemCaptions(int Count) {
    QStringList Captions;
    for (int Pin = 0; Pin < Count; ++Pin)
        Captions << (Pin < 10 ? QStringLiteral("Pin No %1") : QStringLiteral("Pin No%1")).arg(Pin);
    return Captions;
}

// A window manager frames a new window within moments; on a loaded machine it may take longer.
// The frame is looked for soon after the show, then less and less often, so a window that no
// window manager frames costs a few wake-ups rather than one every frame for the whole limit.
constexpr std::chrono::seconds FramingTimeLimit{10};
constexpr std::chrono::milliseconds FirstFramingCheck{20};
constexpr std::chrono::milliseconds LongestFramingCheck{1000};

const char* const FlatEditStyle = "QLineEdit { border: 1px solid palette(dark); }";

// The outer rectangle the placement asks for; a field with no value keeps Outer's.
QRect WantedOuterRect(const TWindowPlacement& Placement, const QRect& Outer) {
    return {Placement.Left.value_or(Outer.left()), Placement.Top.value_or(Outer.top()),
            Placement.Width.value_or(Outer.width()), Placement.Height.value_or(Outer.height())};
}

} // namespace

TForm1::TForm1(std::filesystem::path ExecutablePath, QWidget* Parent)
    : QWidget(Parent), FExecutablePath(std::move(ExecutablePath)) {
    CreateControls();
    BindEvents();
    FormCreate(this);
}

TForm1::~TForm1() {
    // The socket goes with the window and says nothing more.
    CliSocket->OnSessionConnected = nullptr;
    CliSocket->OnSessionClosed = nullptr;
    CliSocket->OnDataAvailable = nullptr;
    CliSocket->OnSendData = nullptr;
}

void TForm1::CreateControls() {
    setWindowTitle(QStringLiteral("Form1"));
    resize(ClientWidth, ClientHeight);
    QPalette Background = palette();
    Background.setColor(QPalette::Window, Background.color(QPalette::Button));
    setPalette(Background);
    setAutoFillBackground(true);
    QFont Tahoma(QStringLiteral("Tahoma"));
    Tahoma.setPixelSize(11);
    setFont(Tahoma);

    const auto Place = [](QWidget* Control, int Left, int Top, int Width, int Height) {
        Control->setGeometry(Left, Top, Width, Height);
    };

    Label7 = new QLabel(
        QStringLiteral(
            "Telnet To Chat Arduino  with use  Cliient Socket TWSocket Proto= TCP from ICSV "),
        this);
    Label7->setFont(BoldFont(font()));
    Label7->setWordWrap(true);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(Label7, 289, 20, 260, 33);
    Label9 = new QLabel(QStringLiteral("Server remote"), this);
    Place(Label9, 289, 186, 69, 13);
    Label8 = new QLabel(QStringLiteral("Remote Port"), this);
    Place(Label8, 289, 213, 60, 13);
    Label1 = new QLabel(QStringLiteral("Local Port"), this);
    Place(Label1, 289, 244, 47, 13);

    AdvSmoothGauge2 = new TRotorDial(this);
    Place(AdvSmoothGauge2, 8, 6, 275, 268);
    AdvSmoothGauge2->setAccessibleName(QStringLiteral("Rotor position"));

    DisplayMemoCliSocket = new QPlainTextEdit(this);
    DisplayMemoCliSocket->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    DisplayMemoCliSocket->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each new line changes the bar's range; its handle moves far less often.
    DisplayMemoCliSocket->setVerticalScrollBar(new TSteadyScrollBar(Qt::Vertical));
    DisplayMemoCliSocket->setTabChangesFocus(true);
    Place(DisplayMemoCliSocket, 289, 47, 185, 108);
    FLog = new TMessageLog(DisplayMemoCliSocket);

    SendEdit = new TCommandEdit(Latin1ToQString(DesignSendText), this);
    Place(SendEdit, 289, 161, 214, 19);
    ServerEdit = new QLineEdit(Latin1ToQString(DefaultBoardAddress), this);
    Place(ServerEdit, 364, 186, 106, 19);
    PortEditSockCLient = new QLineEdit(Latin1ToQString(DefaultBoardPort), this);
    Place(PortEditSockCLient, 364, 211, 81, 19);

    SendButtonForClientSocket = new QPushButton(QStringLiteral("&Send"), this);
    Place(SendButtonForClientSocket, 495, 134, 75, 21);
    AddCRLFCheckBox = new QCheckBox(QStringLiteral("Add CR/LF"), this);
    AddCRLFCheckBox->setChecked(true);
    Place(AddCRLFCheckBox, 489, 213, 97, 17);
    AllowBinaryCheckBox = new QCheckBox(QStringLiteral("Allow &Binary"), this);
    AllowBinaryCheckBox->setToolTip(QStringLiteral(
        "Allow embedded binary data encoded as $XY (XY being a two digit hex value)"));
    Place(AllowBinaryCheckBox, 489, 236, 85, 17);
    DisconectButtonClientSocket = new QPushButton(QStringLiteral("Disconnect"), this);
    Place(DisconectButtonClientSocket, 495, 186, 75, 21);
    PortSocketServerEdit = new QLineEdit(Latin1ToQString(DefaultLocalPort), this);
    Place(PortSocketServerEdit, 364, 238, 43, 19);
    for (QLineEdit* Edit : {SendEdit, ServerEdit, PortEditSockCLient, PortSocketServerEdit})
        Edit->setStyleSheet(Latin1ToQString(FlatEditStyle));
    // What a screen reader calls the edits: the label beside each, and for the command edit, which
    // has none, what it holds.
    Label9->setBuddy(ServerEdit);
    Label8->setBuddy(PortEditSockCLient);
    Label1->setBuddy(PortSocketServerEdit);
    SendEdit->setAccessibleName(QStringLiteral("Command line"));

    ChoiceTrybeWork = new TRadioGroup(QStringLiteral("ChoiceTrybeWork"),
                                      {QStringLiteral("1- Set and read all Pins"),
                                       QStringLiteral("2- Set and read only one Pin")},
                                      2, this);
    ChoiceTrybeWork->setFont(BoldFont(font()));
    ChoiceTrybeWork->SetItemIndex(0);
    Place(ChoiceTrybeWork, 8, 267, 385, 54);

    CloseProgram = new QPushButton(QStringLiteral("CloseProgram"), this);
    CloseProgram->setFont(BoldFont(font()));
    Place(CloseProgram, 461, 284, 109, 25);

    // Enter on a focused push button presses that button; anywhere else it presses "&Send".
    for (QPushButton* Button :
         {SendButtonForClientSocket, DisconectButtonClientSocket, CloseProgram})
        Button->setAutoDefault(true);

    RVOfficeRadioGroup1 =
        new TPinPanel(QStringLiteral("Digital Pins -> Click on small window or DoubleClick"),
                      PinItemCaptions(14), this);
    RVOfficeRadioGroup1->setFont(BoldFont(font()));
    Place(RVOfficeRadioGroup1, 8, 380, 548, 50);
    RVOfficeRadioGroupFirstExtend = new TPinPanel(
        QStringLiteral("Digital Pins for first  extended PCF8574-> Click on small window or "
                       "DoubleClick"),
        PinItemCaptions(8), this);
    RVOfficeRadioGroupFirstExtend->setFont(BoldFont(font()));
    Place(RVOfficeRadioGroupFirstExtend, 8, 432, 466, 49);

    HeaderAnalog = new TSectionStrip(this);
    QFont Regular = font();
    Regular.setBold(false);
    HeaderAnalog->setFont(Regular);
    for (int Input = 0; Input < TBoardState::AnalogCount; ++Input)
        HeaderAnalog->AddSection(QStringLiteral("Analog Pin %1 100").arg(Input), 88);
    Place(HeaderAnalog, 8, 323, 548, 25);
    HeaderAnalog->setAccessibleName(QStringLiteral("Analog inputs"));

    HeaderControl1 = new TSectionStrip(this);
    Place(HeaderControl1, 0, 0, ClientWidth, 17);

    // The pin panels paint their own text and strike it bold themselves.
    auto* BoldTextStyle = new TBoldTextStyle;
    BoldTextStyle->setParent(this);
    QWidget* const StyleDrawnBold[] = {Label7, ChoiceTrybeWork, CloseProgram};
    for (QWidget* Control : StyleDrawnBold)
        BoldTextStyle->ApplyTo(Control);

    CliSocket = new TLineSocket(this);
    CliSocket->SetLineEnd("\r\n");

    QWidget* const TabOrder[] = {AdvSmoothGauge2,
                                 DisplayMemoCliSocket,
                                 SendEdit,
                                 ServerEdit,
                                 PortEditSockCLient,
                                 SendButtonForClientSocket,
                                 AddCRLFCheckBox,
                                 AllowBinaryCheckBox,
                                 DisconectButtonClientSocket,
                                 PortSocketServerEdit,
                                 ChoiceTrybeWork,
                                 CloseProgram,
                                 RVOfficeRadioGroup1,
                                 RVOfficeRadioGroupFirstExtend,
                                 HeaderAnalog};
    for (size_t Index = 1; Index < std::size(TabOrder); ++Index)
        setTabOrder(TabOrder[Index - 1], TabOrder[Index]);

    // Labels take their text's width; where Tahoma is missing, the face standing in for it is
    // made smaller until every caption fits.
    FitCaptions(*this);

    FDisplays = std::make_unique<TWindowDisplays>(
        *HeaderAnalog, *AdvSmoothGauge2, *RVOfficeRadioGroup1, *RVOfficeRadioGroupFirstExtend);
}

void TForm1::BindEvents() {
    const auto Bind = [this](auto* Source, auto Signal, void (TForm1::*Handler)(QObject*)) {
        connect(Source, Signal, this,
                [this, Source, Handler] { RunHandler([&] { (this->*Handler)(Source); }); });
    };
    Bind(SendButtonForClientSocket, &QPushButton::clicked, &TForm1::SendButtonForClientSocketClick);
    Bind(DisconectButtonClientSocket, &QPushButton::clicked,
         &TForm1::DisconectButtonClientSocketClick);
    Bind(CloseProgram, &QPushButton::clicked, &TForm1::CloseProgramClick);
    Bind(RVOfficeRadioGroup1, &TPinPanel::Clicked, &TForm1::RVOfficeRadioGroup1Click);
    Bind(RVOfficeRadioGroup1, &TPinPanel::DblClickItem, &TForm1::RVOfficeRadioGroup1DblClickItem);
    Bind(RVOfficeRadioGroupFirstExtend, &TPinPanel::Clicked,
         &TForm1::RVOfficeRadioGroupFirstExtendClick);
    Bind(RVOfficeRadioGroupFirstExtend, &TPinPanel::DblClickItem,
         &TForm1::RVOfficeRadioGroupFirstExtendDblClickItem);

    CliSocket->OnSessionConnected = [this](uint16_t ErrCode) {
        RunHandler([&] { CliSocketSessionConnected(CliSocket, ErrCode); });
    };
    CliSocket->OnSessionClosed = [this](uint16_t ErrCode) {
        RunHandler([&] { CliSocketSessionClosed(CliSocket, ErrCode); });
    };
    CliSocket->OnSendData = [this](uint16_t ErrCode) { CliSocketSendData(CliSocket, ErrCode); };
    // Not guarded: an error leaving this handler is the socket's to catch, and it aborts the
    // session.
    CliSocket->OnDataAvailable = [this](uint16_t ErrCode) {
        CliSocketDataAvailable(CliSocket, ErrCode);
    };
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    ServerEdit->setText(Latin1ToQString(DefaultBoardAddress));
    HeaderAnalog->SetSectionText(0, QStringLiteral(" Analog Pin = 1023"));
    HeaderAnalog->SetTextColor(QColor(0xFF, 0x00, 0xFF));
}

void TForm1::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (QWindow* Native = windowHandle())
        Native->installEventFilter(this);
    RunHandler([this] { FormShow(this); });
}

void TForm1::FormShow(QObject* Sender) {
    if (!FShownOnce) {
        FShownOnce = true;
        FIniFileName = MainSettingsPath(FExecutablePath);
        LoadMainSettings();
        FLog->Clear();
        SendEdit->setFocus();
        SendEdit->selectAll();
        SendButtonForClientSocketClick(Sender);
    }
    PortSocketServerEdit->setText(Latin1ToQString(LoadLocalPort()));
    QCoreApplication::processEvents();
}

void TForm1::LoadMainSettings() {
    TMainSettings Defaults;
    Defaults.Port = DefaultBoardPort;
    Defaults.Server = DefaultBoardAddress;
    const TMainSettings Loaded = ReadMainSettingsFile(FIniFileName, Defaults);
    // With no placement of its own, the window stays where the window system puts it.
    const TWindowPlacement& Placement = Loaded.Placement;
    if (Placement.Top || Placement.Left || Placement.Width || Placement.Height) {
        // Too small a window would never be mapped, too large a one would take gigabytes.
        const QSize Desktop = screen()->virtualSize();
        FPlacementToApply =
            BoundedPlacement(Placement, {.MinWidth = SmallestPlacementSize.width(),
                                         .MinHeight = SmallestPlacementSize.height(),
                                         .MaxWidth = Desktop.width(),
                                         .MaxHeight = Desktop.height()});
        ApplyPlacement();
    }
    PortEditSockCLient->setText(Latin1ToQString(Loaded.Port));
    ServerEdit->setText(Latin1ToQString(Loaded.Server));
}

// The placement is the outer rectangle, but a window manager frames the window only after the
// first show, and until then the frame counts as none. So the placement is applied at once with
// the frame known so far, and again inside the frame once that is known. Qt tells the widget
// nothing when the frame becomes known (Qt 6.4 on xcb), so the native window is asked, for a
// bounded time; test_desktop_placement_on_openbox shows whether a later Qt still needs it. A
// field with no value leaves the window system's own choice alone.
// Under Wine the frame is known at once, but it is Wine's guess (a caption, no border), and the X
// window manager frames the window later, when Wine maps it: openbox then moves a window whose
// own border would leave the screen (Left=0 came back as Left=1). So there the window is looked
// at for the same bounded time, and the first time it stands elsewhere than placed it is placed
// once more, which a window manager takes once the window is mapped
// (test_windows_placement_on_openbox); a window manager that moves it again is not fought.
void TForm1::ApplyPlacement() {
    const TWindowPlacement& Placement = *FPlacementToApply;
    FPlacementFrame = FrameMargins();
    const QRect Wanted = WantedOuterRect(Placement, frameGeometry());
    if (Placement.Left || Placement.Top)
        move(Wanted.topLeft());
    if (Placement.Width || Placement.Height)
        resize(Wanted.marginsRemoved(FPlacementFrame).size());
    FPlacementFrameGuessed = !FPlacementFrame.isNull() && RunningUnderWine();
    // Placed with its frame known (Windows, which frames at once): placed for good.
    if (!FPlacementFrame.isNull() && !FPlacementFrameGuessed) {
        FPlacementToApply.reset();
        return;
    }
    FFramingDeadline.setRemainingTime(FramingTimeLimit);
    auto* const Watch = new QTimer(this);
    connect(Watch, &QTimer::timeout, this, [this, Watch] {
        // A window manager may draw its frame in steps (a busy one with moments between them):
        // the window is placed again inside each frame it gets, and looked at once more, until
        // the frame has stood unchanged for one look.
        if (FrameMargins() != FPlacementFrame) {
            PlaceInsideFrame();
            Watch->setInterval(FirstFramingCheck);
            if (!FFramingDeadline.hasExpired())
                return;
        } else if (FPlacementFrameGuessed &&
                   frameGeometry() != WantedOuterRect(*FPlacementToApply, frameGeometry())) {
            // Moved by the window manager that framed it.
            PlaceInsideFrame();
        } else if ((FPlacementFrame.isNull() || FPlacementFrameGuessed) &&
                   !FFramingDeadline.hasExpired()) {
            Watch->setInterval(std::min(2 * Watch->intervalAsDuration(), LongestFramingCheck));
            return;
        }
        // Framed (under Wine: placed again after the move, or never moved), or no window manager
        // framed the window in time: the placement stands.
        FPlacementToApply.reset();
        Watch->deleteLater();
    });
    Watch->start(FirstFramingCheck);
}

// Once framed, the client area is placed inside the frame: the widget's frame-inclusive move
// could still count the frame it knew before the framing. What the operator does with the
// window from then on is theirs.
void TForm1::PlaceInsideFrame() {
    const QRect Wanted = WantedOuterRect(*FPlacementToApply, frameGeometry());
    FPlacementFrame = FrameMargins();
    setGeometry(Wanted.marginsRemoved(FPlacementFrame));
}

QMargins TForm1::FrameMargins() const {
    const QWindow* Native = windowHandle();
    return Native ? Native->frameMargins() : QMargins();
}

void TForm1::closeEvent(QCloseEvent* Event) {
    bool Closed = false;
    FClosing = true;
    RunHandler([&] {
        FormClose(this);
        Closed = true;
    });
    FClosing = false;
    // An error inside the close abandons it: the window stays and a later close starts afresh.
    if (Closed)
        Event->accept();
    else
        Event->ignore();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    // A close request during the close is ignored here, before the native window sees it: Qt
    // takes one that reaches a widget already closing as accepted, destroys the window and quits
    // the application while the first close still runs. That close goes on and ends as it would.
    if (FClosing && Event->type() == QEvent::Close && Watched == windowHandle()) {
        Event->ignore();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TForm1::FormClose(QObject* /*Sender*/) {
    SaveMainSettings();
    CloseSession();
}

void TForm1::SaveMainSettings() {
    const QRect Outer = frameGeometry();
    TMainSettings Settings;
    Settings.Placement = {
        .Top = Outer.top(), .Left = Outer.left(), .Width = Outer.width(), .Height = Outer.height()};
    Settings.Server = QStringToLatin1(ServerEdit->text());
    Settings.Port = QStringToLatin1(PortEditSockCLient->text());
    Settings.Command = QStringToLatin1(SendEdit->text());
    try {
        WriteMainSettingsFile(FIniFileName, Settings);
    } catch (const EIniFileError& Error) {
        // The old file is intact; the operator is told, and the close goes on.
        QMessageBox::warning(
            this, QCoreApplication::applicationName(),
            QStringLiteral("The settings were not saved.\n%1").arg(Latin1ToQString(Error.what())));
    }
}

void TForm1::CloseProgramClick(QObject* /*Sender*/) {
    close();
}

void TForm1::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    HeaderControl1->setGeometry(0, 0, width(), HeaderControl1->height());
}

void TForm1::keyPressEvent(QKeyEvent* Event) {
    // Keys the focused control did not take reach the window: Enter presses the default button.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        SendButtonForClientSocket->click();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TForm1::ShowLogLine(std::string_view Message) {
    FLog->ShowLogLine(Message);
}
