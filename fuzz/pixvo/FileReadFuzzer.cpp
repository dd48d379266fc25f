// Any bytes as an image file of one format (PIXVO_FUZZ_FILETYPE): the first page's description
// read, then all its lines.

#include "FuzzFile.h"
#include "file/FileIO.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("pixvo-read");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    FileIO* reader = nullptr;
    try {
        reader = FileIO::newFileIO(path.c_str(), PIXVO_FUZZ_FILETYPE, 'r');
        reader->loadPageInfo(Json());
        // Pages beyond what a fuzz run may hold are read only as far as their header.
        if (reader->pageInfo().size <= (16u << 20)) {
            Img lines = reader->loadStrip(reader->pageInfo().height);
            reader->loadEnd();
        }
    } catch (const std::exception&) {
    }
    if (reader != nullptr)
        reader->release();
    return 0;
}
