// A 22x CFG file from the input: loaded, saved and loaded again must give the same records.

#include "host/MechCfgFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string TempFile() {
    char pattern[] = "/tmp/brm-fuzz-22x-cfg-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        std::abort();
    close(fd);
    return pattern;
}

bool Same(const brm::host::MechRecords22x& a, const brm::host::MechRecords22x& b) {
    return a.imageMechanics == b.imageMechanics && a.motor == b.motor && a.scanMechanics == b.scanMechanics &&
           a.micrHead == b.micrHead && a.printerHead == b.printerHead;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = TempFile(), output = TempFile();
    FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    brm::host::MechRecords22x first;
    if (brm::host::LoadFromCFGFile(first, input.c_str()) != 1)
        std::abort();
    std::remove(output.c_str());
    if (brm::host::SaveToCFGFile(first, output.c_str()) != 1)
        std::abort();
    brm::host::MechRecords22x second;
    if (brm::host::LoadFromCFGFile(second, output.c_str()) != 1 || !Same(first, second))
        std::abort();
    return 0;
}
