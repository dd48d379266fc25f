// Feeds arbitrary bytes to the image class as a BMP file. An accepted file gives a record that
// passes the class's own checks and whose pixels lie in the buffer; 1, 8 and 24-bit images written
// back read back with the same pixels.

#include "FuzzFile.h"
#include "QuietLog.h"

#include "MrlWin/Image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    SilenceMrlWinLog();
    const std::string& in = FuzzFilePath("bmp-in");
    const std::string& out = FuzzFilePath("bmp-out");
    if (!WriteBytes(in, data, size))
        return 0;
    CImage image;
    if (!image.LoadBmp(in.c_str())) {
        Check(image.isEmpty(), "a refused file leaves the image empty");
        return 0;
    }
    const tagMRLIMAGEINFO info = image;
    Check(CImage::checkInfo(info) == 1, "a loaded record is valid");
    Check(image.Width() <= 65535 && image.Height() <= 65535, "sides are bounded");
    Check(image.GetSize() <= size, "the pixels came from the file");
    if (image.GetSize() > 0) {
        // Every byte of the buffer can be read.
        volatile unsigned char sum = 0;
        for (unsigned long i = 0; i < image.GetSize(); ++i)
            sum = static_cast<unsigned char>(sum + image.GetPtr()[i]);
    }
    const long bits = image.Bps() * image.Spp();
    if (bits == 4) {
        Check(image.SaveBmp(out.c_str()) == 0, "4-bit images are not written");
        return 0;
    }
    Check(image.SaveBmp(out.c_str()) == 1, "a loaded image can be written");
    CImage back;
    Check(back.LoadBmp(out.c_str()) == 1, "a written image reads back");
    Check(back.Width() == image.Width() && back.Height() == image.Height() && back.Sync() == image.Sync(),
          "the geometry reads back");
    Check(std::memcmp(back.GetPtr(), image.GetPtr(), image.GetSize()) == 0, "the pixels read back");
    return 0;
}
