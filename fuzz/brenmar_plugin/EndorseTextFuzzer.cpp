// Feeds arbitrary endorsement documents to the LQ plug-in's composition of the endorsement text.
// The first byte picks the endorser (one line of 64 or four of 240 characters); the rest is the
// document. The composed text must fit the endorser and hold no directive but the one number
// field, which the library's batch printing formats.

#include "PluginMain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool fourLines = (data[0] & 1) != 0;
    const size_t maxLength = fourLines ? 240 : 64;
    const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
    const PluginMain::EndorseComposition composed = PluginMain::ComposeEndorseText(xml, fourLines ? 4 : 1, maxLength);
    const std::string& text = composed.text;
    if (text.size() > maxLength)
        std::abort();
    int fields = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        if (j >= text.size() || text[j] != 'd' || j - i > 4)
            std::abort();
        ++fields;
        i = j;
    }
    if (fields > 1 || (fields == 1 && !composed.batch))
        std::abort();
    return 0;
}
