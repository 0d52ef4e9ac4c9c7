/*
 * Polls every 5 ms for an active message box. A box's exec blocks its caller but runs a nested
 * event loop, so the timer still fires there and can record and close it.
 */
#include "tests/support/ModalBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

TModalBoxCloser::TModalBoxCloser() {
    FTimer.setInterval(5);
    connect(&FTimer, &QTimer::timeout, this, &TModalBoxCloser::CloseModalBoxes);
    FTimer.start();
}

TModalBoxCloser::~TModalBoxCloser() {
    CloseModalBoxes();
}

bool TModalBoxCloser::WaitForBoxes(size_t Count, int Milliseconds) const {
    return QTest::qWaitFor([&] { return FBoxes.size() >= Count; }, Milliseconds);
}

void TModalBoxCloser::CloseModalBoxes() {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (Box == nullptr || !Box->isVisible())
        return;
    // Taken now: a handler run by WhileShown may raise a box of its own.
    FTimer.stop();
    // Recorded before the hook and the click, while the box still exists.
    FBoxes.push_back({Box->icon(), Box->windowTitle(), Box->text()});
    if (WhileShown)
        WhileShown(*Box);
    if (QAbstractButton* Default = Box->defaultButton())
        Default->click();
    else
        Box->done(0);
    FTimer.start();
}
