// Reads arbitrary bytes as a scan-line dump, then builds bitmaps from the lines it accepted.

#include "FuzzFile.h"
#include "LoadScanLines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("brm-dump");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto lines = std::make_unique<brm::CLoadScanLines>();
    char* name = const_cast<char*>(path.c_str());
    const int bytes = lines->CLSReadScanLinesParms(name);
    if (bytes <= 0)
        return 0;
    if (size_t(bytes) + brm::CLoadScanLines::kDumpHeader > size + (64u << 20))
        std::abort();
    std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
    if (!lines->CLSReadScanLinesData(name, buffer.data()))
        return 0;
    const int first = size > 40 ? 1 + data[36] % 4 : 1;
    const int last = size > 41 ? data[37] % 8 : 0;
    lines->CLSCreateDIB(1, first, last);
    lines->CLSCreateDIB(0, first, last);
    lines->m_kind ^= 0xC00;
    lines->CLSCreateDIB(1, 1, 0);
    return 0;
}
