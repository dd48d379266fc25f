// The first 2048 bytes are a printer font, the first byte after them the line count and the rest
// the text to render.

#include "FuzzFile.h"
#include "PrinterString.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("brm-font");
    const size_t fontBytes = size < 2048 ? size : 2048;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, fontBytes, f);
        std::fclose(f);
    }
    const unsigned lines = size > fontBytes ? data[fontBytes] % 6 : 1;
    std::vector<unsigned char> text(data + (size > fontBytes ? fontBytes + 1 : size), data + size);
    const std::vector<unsigned char> original = text;
    text.push_back(0);
    auto printer = std::make_unique<brm::PrinterString>(const_cast<char*>(path.c_str()), 0);
    unsigned width = 0, height = 0;
    if (printer->FromStringToBmp(text.data(), 0, &width, &height, lines) && (width > 32720 || (height != 0 && height != 12)))
        std::abort();
    printer->FromStringToBmpUsingProprietaryFont(text.data(), unsigned(original.size()), &width, &height);
    if (!std::equal(original.begin(), original.end(), text.begin()))
        std::abort();
    brm::Lq22xPrinterString older(const_cast<char*>(path.c_str()), 0);
    older.FromStringToBmp(text.data(), unsigned(original.size()), &width, &height);
    return 0;
}
