// Feeds arbitrary bytes as Intel HEX text to the firmware reader, from memory and from a file, and
// checks that what it accepts stays inside the 64 KB image.

#include "EzUsb.h"
#include "cmn.h"

#include "FuzzFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string& FuzzPath() {
    static const std::string& path = []() -> const std::string& {
        const std::string& file = FuzzFilePath("sx-hex-fuzz");
        cmnDisableLog();
        return file;
    }();
    return path;
}

void Check(const SXEngine::TMemCache& cache, int bytes) {
    if (bytes <= 0)
        return;
    long total = 0;
    for (int i = 0; i < cache.segments; ++i) {
        const SXEngine::TMemSegment& segment = cache.segment[i];
        if (segment.length > 4096 || segment.address + segment.length > SXEngine::kMemImageSize ||
            segment.data != cache.image + segment.address)
            std::abort();
        total += segment.length;
    }
    if (total != bytes || cache.segments > SXEngine::kMaxMemSegments)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto cache = std::make_unique<SXEngine::TMemCache>();
    std::vector<unsigned char> image(SXEngine::kMemImageSize);
    cache->image = image.data();
    // Exactly the given bytes: nothing after them is read.
    std::vector<char> text(data, data + size);
    int bytes = SXEngine::BufferToString(cache.get(), text.data(), unsigned(text.size()));
    Check(*cache, bytes);

    FILE* file = std::fopen(FuzzPath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    bytes = SXEngine::FileToString(cache.get(), FuzzPath().c_str());
    Check(*cache, bytes);
    return 0;
}
