// Any bytes as a JPEG stream in memory, decoded into an image.

#include "Pixvo/Pixvo.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = PixvoT_initialize("fuzz", "2.1", nullptr);
    (void)ready;
    std::vector<unsigned char> stream(data, data + size);
    if (Pixvo_Image* image = PixvoT_newImageWithData(stream.data(), 0, 0, 0, stream.size(), 0, 0, 100))
        image->release();
    return 0;
}
