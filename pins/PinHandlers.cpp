// The pin panels' handlers: a click toggles the item's entry in the board state and sends the
// single-pin command or the all-pins string through the one send path, as the work mode says.
#include "app/TForm1.h"

#include "pins/PinCommands.h"
#include "platform/Latin1.h"
#include "platform/PinPanel.h"
#include "platform/RadioGroup.h"

#include <QLineEdit>

namespace {
constexpr int AllPinsMode = 0;
}

void TForm1::RVOfficeRadioGroup1Click(QObject* /*Sender*/) {
    const int K = RVOfficeRadioGroup1->ItemIndex();
    if (K < 0)
        return;
    SendEdit->clear();
    FSelectedPin = K;
    TogglePinAndSend(K, FSelectedPin, 'D');
}

void TForm1::RVOfficeRadioGroup1DblClickItem(QObject* Sender) {
    RVOfficeRadioGroup1Click(Sender);
}

void TForm1::RVOfficeRadioGroupFirstExtendClick(QObject* /*Sender*/) {
    const int K = RVOfficeRadioGroupFirstExtend->ItemIndex();
    if (K < 0)
        return;
    SendEdit->clear();
    FSelectedPin = K + TBoardState::ExpanderBase;
    TogglePinAndSend(K, FSelectedPin, 'P');
}

void TForm1::RVOfficeRadioGroupFirstExtendDblClickItem(QObject* Sender) {
    RVOfficeRadioGroupFirstExtendClick(Sender);
}

void TForm1::TogglePinAndSend(int32_t PinNumber, int32_t Entry, char Letter) {
    TogglePinEntry(FBoard, Entry);
    if (ChoiceTrybeWork->ItemIndex() == AllPinsMode) {
        if (PinStatesChanged())
            SendEdit->setText(SendEdit->text() + ToQString(ComposeAllPinsString(FBoard)));
    } else {
        SendEdit->setText(ToQString(
            ComposeSinglePinCommand(Letter, PinNumber, FBoard.Pins[static_cast<size_t>(Entry)])));
    }
    SendButtonForClientSocketClick(this);
    // Not reached when the send raised: the toggle stands and no snapshot is taken.
    FBoardSnapshot = FBoard;
}

bool TForm1::PinStatesChanged() const {
    return ::PinStatesChanged(FBoard, FBoardSnapshot);
}
