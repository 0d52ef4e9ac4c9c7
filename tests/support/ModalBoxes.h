// Closes every modal box that comes up while it lives, recording what each said, so that a test
// never waits on a person. A box is closed with its default button once WhileShown (if set) has
// run.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class TModalBoxCloser : public QObject {
    Q_OBJECT
public:
    struct TBox {
        QMessageBox::Icon Icon;
        QString Title;
        QString Text;
    };

    TModalBoxCloser();
    ~TModalBoxCloser() override;

    const std::vector<TBox>& Boxes() const { return FBoxes; }
    bool WaitForBoxes(size_t Count, int Milliseconds = 5000) const;
    // Runs inside the box's own modal loop, before the box is closed.
    std::function<void(QMessageBox&)> WhileShown;

private:
    void CloseModalBoxes();

    QTimer FTimer;
    std::vector<TBox> FBoxes;
};
