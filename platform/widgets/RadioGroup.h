// A captioned group of radio buttons laid out in columns, with the selected item's index.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& Caption, const QStringList& Items, int Columns,
                QWidget* Parent = nullptr);

    int ItemIndex() const { return FButtons.checkedId(); }
    void SetItemIndex(int Index);
    QRadioButton* Item(int Index) const;

private:
    QButtonGroup FButtons;
};
