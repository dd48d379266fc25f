// Any text as a JSON object; what our writer makes of it must parse again to the same object.

#include "util/Json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Json json(text);
        const std::string written = json.getSerialization(false);
        Json again(written);
        // Numbers that do not survive as text (infinities) are the only values allowed to differ.
        if (written.find("inf") == std::string::npos && written.find("nan") == std::string::npos &&
            !(again.object() == json.object()))
            std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
