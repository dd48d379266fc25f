// Arbitrary bytes as a training-set file and as a training-set buffer, through both interfaces.

#include "MICRQuill.h"
#include "cmn.h"

#include "FuzzFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string& FuzzPath() {
    static const std::string& path = []() -> const std::string& {
        const std::string& file = FuzzFilePath("micr-set-fuzz");
        cmnDisableLog();
        return file;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(FuzzPath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const unsigned int family = size > 4 ? data[4] % 3 : 0;
    MQSetTrainingSet(family, 1, FuzzPath().c_str(), 1, 1, nullptr);
    unsigned int matrix = 0, head = 0, reported = 0;
    if (MQSetTrainingSetMULTI(family, 1, &matrix, FuzzPath().c_str(), 1, 1, &head, &reported, nullptr))
        MQFreeBufferTrainingSetMULTI(reported, head, matrix);
    // A buffer holds the length its first word gives.
    std::vector<unsigned char> buffer(std::max<size_t>(size, 260), 0);
    memcpy(buffer.data(), data, size);
    uint32_t length;
    memcpy(&length, buffer.data(), 4);
    if (length <= buffer.size()) {
        if (MQRead_trn_from_binfileMULTI(buffer.data(), nullptr, family, &matrix, 1, nullptr))
            MQFreeBufferTrainingSetMULTI(family, 1, matrix);
        MQSetTrainingSet(family, 1, buffer.data(), 0, 0, nullptr);
    }
    MQFreeBufferTrainingSet();
    return 0;
}
