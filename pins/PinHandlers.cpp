// The pin panels' handlers: a click toggles the item's entry in the board state and sends the
// line pins/PinCommands composes for the work mode through the one send path.
#include "app/TForm1.h"

#include "pins/PinCommands.h"
#include "platform/text/Latin1.h"
#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RadioGroup.h"

#include <QLineEdit>

void TForm1::RVOfficeRadioGroup1Click(QObject* /*Sender*/) {
    TakePanelClick(*RVOfficeRadioGroup1, 0, 'D');
}

void TForm1::RVOfficeRadioGroup1DblClickItem(QObject* Sender) {
    RVOfficeRadioGroup1Click(Sender);
}

void TForm1::RVOfficeRadioGroupFirstExtendClick(QObject* /*Sender*/) {
    TakePanelClick(*RVOfficeRadioGroupFirstExtend, TBoardState::ExpanderBase, 'P');
}

void TForm1::RVOfficeRadioGroupFirstExtendDblClickItem(QObject* Sender) {
    RVOfficeRadioGroupFirstExtendClick(Sender);
}

void TForm1::TakePanelClick(const TPinPanel& Panel, int32_t FirstEntry, char Letter) {
    const int K = Panel.ItemIndex();
    if (K < 0)
        return;
    SendEdit->clear();
    FSelectedPin = K + FirstEntry;
    TogglePinAndSend(K, FSelectedPin, Letter);
}

void TForm1::TogglePinAndSend(int32_t PinNumber, int32_t Entry, char Letter) {
    TogglePinEntry(FBoard, Entry);
    const std::string Line =
        ComposePinClickLine(WorkModeOfItem(ChoiceTrybeWork->ItemIndex()), Letter, PinNumber, Entry,
                            FBoard, PinStatesChanged());
    // The line goes through the command edit and the Send handler, the one path every outgoing
    // line takes: while no session is up, that handler connects instead, and the edit's text is
    // the session's first line. The panel handler has emptied the edit, so the line is all it
    // holds.
    SendEdit->setText(Latin1ToQString(Line));
    SendButtonForClientSocketClick(this);
    // Not reached when the send raised: the toggle stands and no snapshot is taken.
    FBoardSnapshot = FBoard;
}

bool TForm1::PinStatesChanged() const {
    return PinEntriesDiffer(FBoard, FBoardSnapshot);
}
