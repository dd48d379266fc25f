// The log viewer's hand-written line parser against std::regex_replace with the same pattern: every
// field of every input must come out the same.

#include "LineOfLogging.h"

#include <cstdint>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // std::regex recurses once per character taken by ".+"; long inputs would only test its stack.
    if (size > 2048)
        return 0;
    static const std::regex pattern(QDR::LogViewer::LinePattern);
    const std::string line(reinterpret_cast<const char *>(data), size);
    const QDR::LogViewer::LineOfLogging parsed = QDR::LogViewer::LineOfLogging::FromText(line);
    const std::string fields[] = {
        std::regex_replace(line, pattern, "$1"), std::regex_replace(line, pattern, "$2"),
        std::regex_replace(line, pattern, "$3"), std::regex_replace(line, pattern, "$4")};
    if (parsed.Raw != line || parsed.time != fields[0] ||
        parsed.typeOfLogging != QDR::LogViewer::LeadingInteger(fields[1]) || parsed.threadId != fields[2] ||
        parsed.logging != fields[3])
        __builtin_trap();
    return 0;
}
