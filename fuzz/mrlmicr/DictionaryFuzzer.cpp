// Dictionary bytes through SetDictionaryPathA, then one decode of a fixed line against what loaded.
#include "Decoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/mrlmicr-fuzz-" + std::to_string(getpid()) + ".myd";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    CMrlMicrDecoder decoder;
    if (decoder.SetDictionaryPathA(path.c_str()) == 0) {
        std::vector<uint8_t> samples(3 * 600, 128);
        for (size_t i = 100; i < 500; i += 13)
            samples[600 + i] = 250, samples[i] = 200, samples[i + 3] = 40, samples[600 + i + 3] = 5;
        tagMRLMICR_INPUT input{};
        input.dwSize = sizeof input;
        input.lFont = size % 2 ? 13 : 7;
        input.lDataLength = static_cast<long>(samples.size());
        input.lMicroMeterPerSample = 50;
        input.lChannel = 3;
        input.pData = samples.data();
        decoder.Decode(&input);
    }
    return 0;
}
