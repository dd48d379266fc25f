// Reads arbitrary bytes as a BMP file and as a raw packed bitmap, then cuts, reduces, converts and
// writes whatever was accepted.

#include "FuzzFile.h"
#include "BrmFile.h"
#include "DibVRK.h"


#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Exercise(brm::CDibVRK& dib, uint8_t choice) {
    if (dib.GetDIB() == nullptr)
        return;
    const int w = dib.Width();
    const int h = dib.Height();
    dib.ExtractArea(int(choice % 7) - 3, w / 2 + 1, int(choice % 5) - 2, h - 1);
    dib.Convert256GTo16G();
    using Conversion = int (brm::CDibVRK::*)();
    static const Conversion conversions[] = {
        &brm::CDibVRK::Convert200DpiTo100Dpi,        &brm::CDibVRK::Convert200x300DpiTo100x100Dpi,
        &brm::CDibVRK::Convert300DpiTo100Dpi,        &brm::CDibVRK::Convert100x300DpiTo100x100Dpi,
        &brm::CDibVRK::Convert100x300DpiTo200x200Dpi, &brm::CDibVRK::Convert300DpiTo200Dpi,
        &brm::CDibVRK::Convert200x300DpiTo200x200Dpi, &brm::CDibVRK::Convert100x300DpiTo300x300Dpi,
        &brm::CDibVRK::Convert200x300DpiTo300x300Dpi,
    };
    (dib.*conversions[choice % 9])();
    brm::CFile out;
    if (out.Open("/dev/null", brm::CFile::modeWrite)) {
        dib.SaveBMP(out);
        out.Close();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::string& path = FuzzFilePath("brm-bmp");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const uint8_t choice = size > 0 ? data[size - 1] : 0;
    {
        brm::CFile in;
        brm::CDibVRK dib;
        if (in.Open(path.c_str(), brm::CFile::modeRead) && dib.ReadBMP(in))
            Exercise(dib, choice);
    }
    {
        brm::CFile in;
        brm::CDibVRK dib;
        if (in.Open(path.c_str(), brm::CFile::modeRead) && dib.Read(in))
            Exercise(dib, choice);
    }
    return 0;
}
