// Runs arbitrary page records of the scanner driver through the plug-in core's page route: the
// image description of the record, the pipeline image over its pixels, and the Filing request that
// writes the file the core reads back.

#include "PageRoute.h"
#include "Pixvo/Pixvo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/page-record-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = Pixvo_initialize("pellix_plugin", "2.1", nullptr);
    if (!initialised || size < 13)
        return 0;
    tagMRLIMAGEINFO record{};
    record.dwSize = sizeof record;
    record.lWidth = U16(data) % 4097;
    record.lHeight = U16(data + 2) % 4097;
    record.lSync = U16(data + 4) % 16385;
    record.lBps = data[6] % 17;
    record.lSpp = data[7] % 5;
    record.lXResolution = U16(data + 8) % 1201;
    record.lYResolution = U16(data + 10) % 1201;
    const long format = data[12] % 10;
    // The driver's pixels: the record's lines, as many as the record says.
    const size_t bytes = size_t(record.lSync) * size_t(record.lHeight);
    if (bytes > (size_t(4) << 20))
        return 0;
    std::vector<unsigned char> pixels(std::max<size_t>(bytes, 1), 0xFF);
    std::memcpy(pixels.data(), data + 13, std::min(size - 13, bytes));
    record.lpImage = pixels.data();

    const std::string description = msdcore::PageDescription(record);
    Pixvo_Image* image = Pixvo_newImageWithData(record.lpImage, description.c_str());
    if (image == nullptr)
        return 0;
    const std::string path =
        Folder() + "/MR-T4-1." + msdcore::Extension(long(record.lBps * record.lSpp), format);
    const std::string request = msdcore::FilingRequest(path);
    Pixvo_execFilter(&image, request.c_str(), nullptr, 0);
    if (image != nullptr)
        image->release();
    unlink(path.c_str());
    return 0;
}
