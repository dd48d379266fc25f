// Any bytes as a stored image, in memory of exactly their size and as a file: the bitonal header
// reader at every page, the func header reader, the opener, the page counter, the memory header and
// the single page size.

#include "FuzzFile.h"
#include "TiffExports.h"
#include "TiffInput.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> block(data, data + size);
    brm::tiff::Input memory;
    memory.memory = block.data();
    memory.size = block.size();
    for (int page : {1, 2, 3}) {
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(block.data());
        if (brm::tiff::ReadTiffHeaderFrom(memory, &r, page) == 0 && r.lStripBytes > 0 &&
            (r.lSource < reinterpret_cast<uintptr_t>(block.data()) ||
             r.lSource + r.lStripBytes > reinterpret_cast<uintptr_t>(block.data()) + block.size()))
            __builtin_trap(); // an accepted memory strip lies inside the image
    }
    DecompressionRecord c{};
    c.lSource = reinterpret_cast<uintptr_t>(block.data());
    brm::tiff::ReadColorHeaderFrom(memory, &c);
    TiffMemHeader h{};
    brm::tiff::ReadMultipleTiffHeaderMemSized(block.data(), block.size(), &h);
    brm::tiff::SinglePageSize(block.data(), block.size());

    const std::string& path = FuzzFilePath("brm-tiff-header");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CountTiffPages(path.c_str());
    DecompressionRecord o{};
    OpenCals(0, path.c_str(), &o, 1);
    const int fd = ::open(path.c_str(), O_RDONLY);
    DecompressionRecord r{};
    ReadTiffHeader(fd, &r, 2);
    ::close(fd);
    return 0;
}
