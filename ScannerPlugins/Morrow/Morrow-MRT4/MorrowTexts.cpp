#include "MorrowTexts.h"

#include "Util/XmlFileInfo.h"
#include "Util/stdString.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace morrow {

std::string TranslateMicr(std::string text) {
    static const std::pair<const char*, const char*> symbols[] = {{".", " "}, {":", "d"}, {"<", "c"}, {">", "e"},
                                                                  {";", "b"}, {"=", "-"}, {"?", "!"}, {"@", "!"}};
    for (const auto& [from, to] : symbols)
        QDR::Util::stdString::replace(text, from, to);
    return text;
}

std::string ExpandNewlines(std::string text) {
    QDR::Util::stdString::replace(text, "\\n", "\n");
    return text;
}

ExceptionText SplitExceptionMessage(const std::string& message) {
    const size_t stop = message.find('.');
    if (stop == std::string::npos)
        return {"", message};
    return {message.substr(0, stop + 1), message.substr(stop + 1)};
}

long DecimalValue(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE)
        return 0;
    return value;
}

std::string CounterToken(long padding) {
    return padding == 0 ? "<C>" : "<C" + std::to_string(padding) + ">";
}

Endorsement ComposeEndorsement(const std::string& xml, long chosenEdge) {
    XmlFileInfo document;
    document.Read(xml);
    Endorsement result;
    if (document.PathExists("/EndorseText/Position")) {
        result.hasPosition = true;
        const long p = DecimalValue(document.GetValue("/EndorseText/Position", true));
        // The edge the position counts from, and the distance from it within that edge's limit.
        const bool trailing = (chosenEdge != 0) == (p >= 0);
        // (magnitude taken without overflow for the most negative value)
        const unsigned long magnitude = p >= 0 ? static_cast<unsigned long>(p) : 0UL - static_cast<unsigned long>(p);
        const unsigned long limit = trailing ? 80 : 230;
        result.edge = trailing ? 1 : 0;
        result.position = static_cast<long>(std::min(magnitude, limit));
    }
    if (QDR::Util::stdString::equalToNoCase(document.GetValue("/EndorseText/Mode", true), "OEM_Batch")) {
        result.batch = true;
        const std::string detail = "/OEM_Batch_Detail/Detail1/";
        result.currentNumber = document.GetValue(detail + "CurrentNumber", true);
        result.increment = document.GetValue(detail + "Increment", true);
        result.text = document.GetValue(detail + "PreString", true) +
                      CounterToken(DecimalValue(document.GetValue(detail + "Padding", true))) +
                      document.GetValue(detail + "PostString", true);
    } else {
        result.text = document.GetValue("/EndorseText/Line1", true);
    }
    return result;
}

PassThroughCall ParsePassThrough(const std::string& xml) {
    XmlFileInfo document;
    document.Read(xml);
    PassThroughCall call;
    call.flushTrack = QDR::Util::stdString::equalToNoCase(document.GetValue("/PassThroughCall/Method", true), "FlushTrack");
    if (call.flushTrack && DecimalValue(document.GetValue("/PassThroughCall/NumberOfArgs", true)) > 0) {
        call.pocket = document.GetValue("/PassThroughCall/Arg1", true);
        call.pocketOutOfRange = call.pocket != "1";
    }
    return call;
}

std::string PassThroughAnswer(const std::string& xml, const std::string& result) {
    XmlFileInfo document;
    document.Read(xml);
    // A request that already holds the answer's element gets its result there, not a second root,
    // and in place of any result it holds.
    std::string path = "/PassThroughReturn";
    if (!document.PathExists(path))
        document.AddContainer("/PassThroughReturn", path);
    while (document.PathExists(path + "/Return"))
        document.Delete(path + "/Return");
    if (!document.AddValueTranslated(path, "Return", result, true)) {
        // One that holds text takes no element: a new one stands in the place of every one there.
        while (document.PathExists(path))
            document.Delete(path);
        document.AddContainer("/PassThroughReturn", path);
        document.AddValueTranslated(path, "Return", result, true);
    }
    std::string text;
    document.Write(text);
    return text;
}

} // namespace morrow
