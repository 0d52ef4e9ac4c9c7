#include "platform/console/ProgramInformation.h"

#include <cstdio>

void ShowProgramInformation(std::string_view, std::string_view Text) {
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fflush(stdout);
}
