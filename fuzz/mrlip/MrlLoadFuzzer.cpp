// Arbitrary bytes as a raw image dump: an accepted dump is consistent and its bytes lie in the file.
#include "FuzzFile.h"
#include "MrlIp/Img.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "mrl invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("mrlip-mrl");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;
    Mrl::Pixvo::CImgFile image;
    Mrl::tagIMAGEINFO header{};
    Mrl::Pixvo::CImgFile::loadImgInf(path.c_str(), &header);
    if (!image.loadMrl(path.c_str())) {
        Check(image.isNull(), "a refused dump leaves the image empty");
        return 0;
    }
    Check(size >= 52 && image.getImageSize() <= size - 52, "pixels lie in the file");
    Check(image.getRGBOrder() == 3 || Mrl::Pixvo::CImg::checkInfo(*static_cast<Mrl::tagIMAGEINFO*>(image)),
          "loaded description is consistent");
    Check(image.compMrl(path.c_str()), "a dump equals itself");
    return 0;
}
