// Runs the optical E-13B reader over arbitrary bitonal image records: any size the record's fields
// allow up to the input's length, any resolution, band and height limit, plain, limited or turned.
// The texts stay zero-terminated inside 128 bytes and no check memory is left behind.
#include "E13bReader.h"
#include "Verify.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int16_t Take16(const uint8_t*& data, size_t& size) {
    int16_t value = 0;
    if (size >= 2) {
        std::memcpy(&value, data, 2);
        data += 2;
        size -= 2;
    }
    return value;
}

void Check(const char* text) {
    if (strnlen(text, 128) >= 128)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    static const int16_t kResolutions[] = {200, 190, 210, 240, 230, 300, 310, 100};
    const uint8_t mode = data[0];
    const int16_t dpi = (mode & 0x80) ? int16_t(data[1]) * 2 : kResolutions[data[1] % 8];
    data += 2;
    size -= 2;
    int width = Take16(data, size) & 0x7FF;
    int height = Take16(data, size) & 0x3FF;
    const int16_t top = Take16(data, size), bottom = Take16(data, size), limit = Take16(data, size);
    // The pixels the input holds bound the plane; a record is the caller's promise of its size.
    while (size_t(width + 7) / 8 * size_t(height) > size && height > 1)
        height /= 2;
    if (size_t(width + 7) / 8 * size_t(height) > size)
        width = 0;
    const size_t rowBytes = size_t(width + 7) / 8;
    std::vector<uint8_t> record(8 + rowBytes * size_t(height > 0 ? height : 0) + 1);
    const int16_t header[4] = {int16_t(width), int16_t((mode & 0x40) ? -height : height),
                               int16_t((mode & 0x20) ? 8 : 1), dpi};
    std::memcpy(record.data(), header, sizeof header);
    std::memcpy(record.data() + 8, data, record.size() - 9);

    MicrSetArea(top, bottom);
    char line[256], confidence[256];
    std::memset(line, 'x', sizeof line);
    std::memset(confidence, 'x', sizeof confidence);
    line[255] = confidence[255] = '\0';
    const KELDMemImage* image = reinterpret_cast<const KELDMemImage*>(record.data());
    int result;
    switch (mode & 3) {
    case 0:
        result = FindE13BMicrMem(image, line, confidence);
        break;
    case 1:
        result = FindE13BMicrMemMaxHeight(image, line, confidence, limit);
        break;
    default:
        result = FindE13BMicrMemRotate180(image, line, confidence);
        break;
    }
    if (result < 0 || result > 6 || pCheckMemory != nullptr)
        std::abort();
    if (result == 0 || result == 6) {
        Check(line);
        Check(confidence);
        if (std::strlen(line) != std::strlen(confidence))
            std::abort();
    }
    MicrSetArea(0, 0);
    return 0;
}
