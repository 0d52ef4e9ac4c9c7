#include "platform/widgets/RadioGroup.h"

#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, int Columns,
                         QWidget* Parent)
    : QGroupBox(Caption, Parent) {
    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(8, 2, 8, 2);
    Grid->setVerticalSpacing(0);
    const int ColumnCount = std::max(1, Columns);
    // Filled column by column, as the class library's radio group lays out its items.
    const int Rows = (static_cast<int>(Items.size()) + ColumnCount - 1) / ColumnCount;
    for (int Index = 0; Index < Items.size(); ++Index) {
        auto* Button = new QRadioButton(Items[Index], this);
        FButtons.addButton(Button, Index);
        Grid->addWidget(Button, Index % Rows, Index / Rows);
    }
}

void TRadioGroup::SetItemIndex(int Index) {
    if (QAbstractButton* Button = FButtons.button(Index)) {
        Button->setChecked(true);
        return;
    }
    // An exclusive group will not uncheck its last checked button.
    if (QAbstractButton* Checked = FButtons.checkedButton()) {
        FButtons.setExclusive(false);
        Checked->setChecked(false);
        FButtons.setExclusive(true);
    }
}

QRadioButton* TRadioGroup::Item(int Index) const {
    return qobject_cast<QRadioButton*>(FButtons.button(Index));
}
