// GoogleTest main for tests that need widgets: the application object the program itself uses,
// on whatever platform QT_QPA_PLATFORM names (the test run sets offscreen).
#include "platform/widgets/ErrorBox.h"

#include <gtest/gtest.h>

int main(int Argc, char** Argv) {
    testing::InitGoogleTest(&Argc, Argv);
    TGuardedApplication App(Argc, Argv);
    return RUN_ALL_TESTS();
}
