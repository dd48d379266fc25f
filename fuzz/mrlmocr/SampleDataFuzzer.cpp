// Bytes as a MICR sample data file, loaded; a file that loads is saved and loaded again.
#include "FuzzFile.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlShared/MrlException.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("mrlmocr-sample");
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    CMicrData sample;
    try {
        sample.Load(path.c_str());
        tagMOCR_MICRDATA record{};
        sample.GetMicrData(&record);
        sample.Save(path.c_str());
        sample.Load(path.c_str());
    } catch (CMrlException* e) {
        delete e;
    }
    return 0;
}
