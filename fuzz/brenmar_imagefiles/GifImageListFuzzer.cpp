// Lists the images of any GIF file and decodes its first image from the file: the walk over
// descriptors, extensions, colour tables and data sub-blocks refills from the descriptor.

#include "Frame.h"
#include "ImageFiles.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int Display(int, int, int, int, uint8_t* pixels, int) {
    if (pixels == nullptr)
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("gif", 0);
    if (fd < 0)
        return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.iFile = fd;
    GifImageEntry table[8];
    const int found = brm::imagefiles::GifImagesInFile(&r, table, 8);
    if (found > 8)
        std::abort();
    for (int i = 0; i < found; ++i)
        if (table[i].lOffset < 0 || table[i].lOffset >= static_cast<int64_t>(size) ||
            data[static_cast<size_t>(table[i].lOffset)] != ',')
            std::abort();
    funcInitDecompStruct(&r);
    r.iFile = fd;
    uint8_t palette[768];
    r.pbPalette = palette;
    if (funcInitDecomp(&r) >= 0 && r.szFormat[0] == 'G' && static_cast<int64_t>(r.wWidth) * r.wHeight <= (1 << 22)) {
        r.pfnDisplay = Display;
        r.iDisplayUser = 1;
        funcDecomp(&r);
    }
    ::close(fd);
    return 0;
}
