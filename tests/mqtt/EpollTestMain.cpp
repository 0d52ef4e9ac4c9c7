// GoogleTest main for tests that run on the bridge's own event loop, TEpollDispatcher, as
// `boardctl bridge` does, in place of Qt's.
#include "ctl/mqtt/EpollDispatcher.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int Argc, char** Argv) {
    testing::InitGoogleTest(&Argc, Argv);
    QCoreApplication::setEventDispatcher(new TEpollDispatcher);
    const QCoreApplication App(Argc, Argv);
    return RUN_ALL_TESTS();
}
