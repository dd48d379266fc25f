// Runs the raw MICR check over arbitrary samples for any scanner type, font and colour setting, then
// its readers straight on arbitrary levels; every text stays inside its 100 characters.
#include "BrenmarScannerState.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "QvDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kTypes[] = {0, 30, 200, 205, 215, 220, 230, 240, 250, 440, 7200};

void Check(const char* text, size_t limit) {
    if (strnlen(text, 100) > limit)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartWithInitialisedScanner();
    if (size < 8)
        return 0;
    const int type = kTypes[data[0] % std::size(kTypes)];
    brm::iRealScannerType = type;
    brm::KELDSetParam(167, type);
    brm::KELDSetParam(2, data[1] % 4);
    brm::KELDSetParam(119, data[2] % 3);
    brm::KELDSetParam(126, data[3] % 3);
    brm::KELDSetParam(6, data[4] % 6);
    // The rest are the raw words, optionally repeated up to full-length waveforms.
    const size_t repeat = 1 + (data[5] % 4 == 0 ? 70000 / (size - 7) : 0);
    std::vector<uint8_t> bytes;
    for (size_t r = 0; r < repeat && bytes.size() < 70000; ++r)
        bytes.insert(bytes.end(), data + 6, data + size);
    const size_t length = bytes.size() & ~size_t(1);
    // The callback's copy carries spare room after the waveform.
    std::vector<uint8_t> copy(bytes);
    copy.resize(length + 4096, 0);
    char line[100], confidence[100];
    MicrCheck(reinterpret_cast<uint16_t*>(copy.data()), uint32_t(length), line, confidence);
    Check(line, 81);
    char first[100], firstConfidence[100], second[100], secondConfidence[100];
    int32_t offsets[100];
    if (MICRDEC_Data(first, firstConfidence, offsets, second, secondConfidence) > 81)
        std::abort();
    Check(first, 81);
    Check(second, 81);

    // The readers on the input as converted levels.
    std::vector<uint8_t> levels(bytes);
    levels.resize(length + 4096, 0);
    uint16_t* words = reinterpret_cast<uint16_t*>(levels.data());
    const int n = FindTransCMC7(words, int(length));
    const int p = FindPeaksCMC7(words, int(length));
    if (MergeCMC7CharData(n, p) > std::max(p, 100))
        std::abort();
    const int records = CreateBMPChar(words, int(length));
    if (records < 0 || records > 398)
        std::abort();
    for (int i = 0; i < records && i < 4; ++i) {
        MicrCharRecord record = stChar[i];
        // The exported readers want iCOffset + 300 samples.
        if (record.iCOffset + 300 > long(levels.size() / 2))
            continue;
        DoubleCheckCharacter(&record, levels.data(), 127);
        record.cC = char('0' + data[6] % 14);
        const int score = IsItAMICR(&record, words, data[7]);
        if (score < 0 || score > 100)
            std::abort();
    }
    return 0;
}
