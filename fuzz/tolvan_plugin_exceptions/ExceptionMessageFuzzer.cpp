// Feeds arbitrary contents to the Tolvan plug-in's exception message file and reads the text of
// an exception name from it, split as the exception documents split it.

#include "ExceptionMessages.h"
#include "SorterErrors.h"

#include "FuzzFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& FilePath() { return FuzzFilePath("pellix-exception-msg"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    // One name of the table per run (the file is read afresh for each, as the plug-in does).
    const int32_t value = size == 0 ? -1 : static_cast<int32_t>(data[0] % 27) - 1;
    {
        const std::string name = TolvanPlugin::GetDriverExceptionString(value);
        const std::string message =
            TolvanPlugin::GetExceptionMessage(path, TolvanPlugin::ExceptionMessageSection, name);
        TolvanPlugin::SplitExceptionMessage(message, name);
        TolvanPlugin::SplitExceptionMessageKeepingStop(message);
    }
    return 0;
}
