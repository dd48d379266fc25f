// Feeds arbitrary messages files to the Morrow plug-in's reading of an exception's texts: the file
// is read as the plug-in reads "exception.msg", each value of its MessagesText section is split
// at its first full stop. Both parts together give the value back; the description is empty or
// ends with the value's only full stop up to there.

#include "IniFile/IniFile.h"
#include "MorrowTexts.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char folder[] = "/tmp/pellix-morrow-fuzz-XXXXXX";
        const char* made = mkdtemp(folder);
        return std::string(made != nullptr ? made : "/tmp") + "/exception.msg";
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QDR::IniFile::IniFile messages(path);
    for (const char* key : {"MSD_JAM", "MSD_COVEROPEN", "UNKNOWN_ERROR_1003", "MSD_OK"}) {
        const std::string value = morrow::ExpandNewlines(messages.GetString("MessagesText", key, ""));
        if (value.find("\\n") != std::string::npos)
            std::abort();
        const morrow::ExceptionText text = morrow::SplitExceptionMessage(value);
        if (text.description + text.instructions != value)
            std::abort();
        if (!text.description.empty() &&
            (text.description.back() != '.' || text.description.find('.') != text.description.size() - 1))
            std::abort();
        if (text.description.empty() && value.find('.') != std::string::npos)
            std::abort();
    }
    return 0;
}
