// Any text as an image document: the image it describes is made and released.

#include "Pixvo/Pixvo.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Pixvo_initialize("fuzz", "2.1", nullptr);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Pixvo_Image* image = Pixvo_newImage(text.c_str()))
        image->release();
    return 0;
}
