// The log viewer's hand-written line parser against std::regex_replace with the same pattern: every
// field of every input must come out the same. The lossy UTF-8 conversion of a line against iconv:
// its result is always well-formed, and a line iconv reads whole is left as it is.

#include "LineOfLogging.h"
#include "TextMatch.h"

#include <iconv.h>

#include <cstdint>
#include <regex>
#include <string>

namespace {

bool WellFormedUtf8(const std::string &text) {
    static const iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = text, out(4 * text.size() + 4, '\0');
    char *from = in.data(), *to = out.data();
    size_t left = in.size(), room = out.size();
    return iconv(converter, &from, &left, &to, &room) != size_t(-1) && left == 0;
}

} // namespace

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
    const std::string valid = QDR::LogViewer::ValidUtf8(line);
    if (!WellFormedUtf8(valid) || (WellFormedUtf8(line) && valid != line))
        __builtin_trap();
    return 0;
}
