// Arbitrary bytes as a BMP file: an accepted file gives a consistent image that writes back.
#include "FuzzFile.h"
#include "MrlIp/Img.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "bmp invariant broken: %s\n", what);
        std::abort();
    }
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("mrlip-bmp");
    if (!WriteBytes(path, data, size))
        return 0;
    Mrl::Pixvo::CImgFile image;
    if (!image.loadBmp(path.c_str())) {
        Check(image.isNull(), "a refused file leaves the image empty");
        return 0;
    }
    Check(Mrl::Pixvo::CImg::checkInfo(*static_cast<Mrl::tagIMAGEINFO*>(image)), "loaded description is consistent");
    Check(image.getImageSize() <= size, "no buffer beyond what the file holds");
    Check(image.saveBmp(path.c_str()), "a loaded image writes back");
    Mrl::Pixvo::CImgFile again;
    Check(again.loadBmp(path.c_str()), "a written image loads");
    Check(again.getWidth() == image.getWidth() && again.getHeight() == image.getHeight(), "same size back");
    return 0;
}
