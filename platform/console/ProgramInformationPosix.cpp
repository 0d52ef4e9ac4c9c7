/*
 * Writes the text to standard output; the title goes unused.
 */
#include "platform/console/ProgramInformation.h"

#include "platform/text/StandardOutput.h"

bool ShowProgramInformation(std::string_view /*Title*/, std::string_view Text) {
    return WriteToStandardOutput(Text);
}
