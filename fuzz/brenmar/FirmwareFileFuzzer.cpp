// Loads arbitrary bytes as a combined firmware file and as an FPGA part file, then runs the
// searches and the release finder over whatever loaded.

#include "FuzzFile.h"
#include "Lq220FilesBuilderSplitter.h"


#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("brm-fwfile");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    brm::CLq220FilesBuilderSplitter file;
    char* name = const_cast<char*>(path.c_str());
    if (file.LoadUniqueFile(name)) {
        if (file.GetFwLoaderData() == nullptr || file.GetFwFinalData() == nullptr || file.GetFpgaData() == nullptr)
            std::abort();
        // Parts may overlap, but each lies inside the file.
        if (file.GetFwLoaderSize() > size || file.GetFwFinalSize() > size || file.GetFpgaSize() > size)
            std::abort();
        file.FwFindVersion();
        char* cursor = nullptr;
        while (file.FwFinalSearchString(const_cast<char*>("RE"), 2, &cursor)) {
        }
        file.ChkFwFinalModel(const_cast<char*>("A"), 1, const_cast<char*>("BC"), 2, const_cast<char*>("D"), 1);
    }
    unsigned bytes = 0;
    char* fpga = nullptr;
    if (file.LoadFpgaData(name, &bytes, &fpga)) {
        if (bytes != (size + 1) / 2)
            std::abort();
        std::free(fpga);
    }
    return 0;
}
