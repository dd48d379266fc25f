// Any text as the batch interface's keyword lines: the settings stay terminated and inside their
// sizes, the numbers inside their ranges, and the names built from the patterns inside 255 characters.

#include "Batch.h"
#include "ScanText.h"
#include "TestState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

template <size_t N> void Terminated(const char (&text)[N]) { Check(strnlen(text, N) < N); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        brm::test::SetScannerState({200, 240, 200, 1});
        return true;
    }();
    (void)ready;
    brm::ResetBatchSettings();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int result = brm::BRM_SetParameter(text.c_str());
    Check(result == 0 || result == -102 || result == -106);
    Terminated(brm::szEndorse);
    Terminated(brm::szFilePath);
    Terminated(brm::szPreFilename);
    Check(brm::szFilePath[std::strlen(brm::szFilePath) - 1] == '/');
    Check(brm::iScanIndex >= 1 && brm::iScanIndexInc >= 0);
    Check(brm::iDoubleFeed >= 0 && brm::iDoubleFeed <= 2);
    Check(brm::iSpecial >= 1 && brm::iSpecial <= 11);
    Check(brm::iSortElements >= 0 && brm::iSortElements <= brm::kSortEntries);
    for (int i = 0; i < brm::iSortElements; ++i) {
        Terminated(brm::pstSort[i].pattern);
        Terminated(brm::pstSort[i].secondPart);
        Check(brm::pstSort[i].pocket >= 0 && brm::pstSort[i].pocket <= 9);
    }
    for (const char* pattern :
         {brm::szFrontTiff, brm::szBackTiff, brm::szFrontJpeg, brm::szBackJpeg, brm::szMICRFile}) {
        Check(strnlen(pattern, 256) < 256);
        char name[256];
        const size_t length = brm::BuildBatchName(brm::szFilePath, brm::szPreFilename, pattern,
                                                  brm::iScanIndex, name, sizeof name);
        Check(length <= brm::kBatchNameLimit && std::strlen(name) == length);
    }
    char endorsement[256];
    const size_t length =
        brm::FillEndorsement(brm::szEndorse, brm::iScanIndex, endorsement, sizeof endorsement);
    Check(length <= 255 && std::strlen(endorsement) == length);
    return 0;
}
