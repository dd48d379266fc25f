// Feeds arbitrary bytes as a flash image file, then reads every field and builds the RAM tables of
// every sequence from what was loaded.

#include "FpgaUtils.h"
#include "cmn.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using SXEngine::CFpgaUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& path = [] () -> const std::string& {
        cmnDisableLog();
        return FuzzFilePath("sx-flash-fuzz");
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    size_t written = size;
    // Short inputs stand for the head of a whole image, so the fields are reached too.
    if (size > 0 && size < CFpgaUtils::kFlashSize && data[0] & 1)
        for (; written < CFpgaUtils::kFlashSize; ++written)
            std::fputc(data[written % size], file);
    std::fclose(file);

    CFpgaUtils flash;
    const int loaded = flash.LoadFlashBufferFromFile(path.c_str());
    if (loaded != (written == CFpgaUtils::kFlashSize))
        std::abort();
    if (!loaded && flash.Compare(CFpgaUtils().GetFlashBufferPtr(), CFpgaUtils::kFlashSize) != -1)
        std::abort(); // a refused file left something behind
    (void)flash.GetVersion();
    if (flash.GetCRC32(nullptr, true) != flash.SetCRC32() || flash.GetCRC32(nullptr, false) != flash.SetCRC32())
        std::abort();
    unsigned char leds[8];
    flash.GetCisLedsPWM(0, leds, 8);
    flash.SetMICRGain(flash.GetMICRGain());
    flash.SetMotorsDrivingMode(flash.GetMotorsDrivingMode());
    const unsigned char* tables = flash.GetFlashCompTablesPtr();
    for (unsigned int sequence = 0; sequence < 6; ++sequence)
        flash.CreateRamTablesFromtSequenceID(sequence & 1, sequence, tables[sequence], tables[sequence + 1],
                                             tables[sequence + 2]);
    for (unsigned int code = 0; code < 65; ++code)
        if (flash.ConvertGainToFPGAGain(flash.ConvertFPGAGainToGain(code)) > 63)
            std::abort();
    const unsigned int count = size > 1 ? (data[1] | (size > 2 ? data[2] << 8 : 0)) : 0;
    if (size > 0)
        flash.FormatCompensation(data[0] % 13, data, count <= size ? count : unsigned(size), nullptr, 6);
    return 0;
}
