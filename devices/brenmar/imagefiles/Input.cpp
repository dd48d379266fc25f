#include "Input.h"
#include "ColourQuant.h"
#include "Frame.h"

#include <cstring>

namespace brm::imagefiles {

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

bool SeekInput(DecompStruct* r, int64_t position) {
    if (position < 0)
        return false;
    if (r->iFile == -1) {
        // Memory input: a position at the block's end is the empty rest, not a failure.
        if (position > r->lInputSize)
            return false;
        r->lInputPosition = position;
        return true;
    }
    if (funcSeekInput(r, position, 0) == -1)
        return false;
    r->lInputPosition = position;
    return true;
}

int Refill(DecompStruct* r, uint32_t length, uint32_t capacity) {
    const uint32_t kept = r->wInputCount;
    if (kept > 0 && r->wInputIndex > 0)
        std::memmove(r->pbInput, r->pbInput + r->wInputIndex, kept);
    r->wInputIndex = 0;
    if (kept >= capacity)
        return 0;
    if (length > capacity - kept)
        length = capacity - kept;
    const int n = funcReadInput(r, r->pbInput + kept, length);
    if (n <= 0)
        return 0;
    r->wInputCount = static_cast<uint16_t>(kept + static_cast<uint32_t>(n));
    return n;
}

int FirstRead(DecompStruct* r) {
    r->wInputIndex = 0;
    r->wInputCount = 0;
    const uint32_t first = 16384 - static_cast<uint32_t>(r->lInputPosition % 16384);
    const int n = funcReadInput(r, r->pbInput, first);
    r->wInputCount = static_cast<uint16_t>(n > 0 ? n : 0);
    return n;
}

bool WriteAll(CompStruct* r, const uint8_t* data, size_t length) {
    while (length > 0) {
        const uint32_t part = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
        if (funcWriteFile(r, data, part) != static_cast<int>(part))
            return false;
        data += part;
        length -= part;
    }
    return true;
}

void DefaultWindow(DecompStruct* r) {
    if (r->wWinWidth == 0 && r->wWidth > r->wWinLeft)
        r->wWinWidth = static_cast<uint16_t>(r->wWidth - r->wWinLeft);
    if (r->wWinHeight == 0 && r->wHeight > r->wWinTop)
        r->wWinHeight = static_cast<uint16_t>(r->wHeight - r->wWinTop);
}

bool WindowFits(const DecompStruct* r) {
    return r->wWinWidth > 0 && r->wWinHeight > 0 &&
           static_cast<uint32_t>(r->wWinLeft) + r->wWinWidth <= r->wWidth &&
           static_cast<uint32_t>(r->wWinTop) + r->wWinHeight <= r->wHeight;
}

void ReleaseDecoding(DecompStruct* r) {
    Release(r->pbBand);
    Release(r->pbInput);
    Release(r->pbReaderBuffer);
    Release(r->pReaderTable);
    Release(r->pbPlane[0]);
    if (r->pColorMap != nullptr) {
        funcExitColorMap(static_cast<ColorMap*>(r->pColorMap));
        Release(r->pColorMap);
    }
}

int FailDecoding(DecompStruct* r, int code) {
    if (code != 0)
        brm::codec::SetImageError(code);
    ReleaseDecoding(r);
    r->iError = funcImageError();
    return -1;
}

int ExitDecoding(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    ReleaseDecoding(r);
    return 0;
}

bool Display(DecompStruct* r, int lines, uint8_t* pixels) {
    if (r->pfnDisplay == nullptr)
        return true;
    r->iDisplayResult = r->pfnDisplay(0, r->wOutLine, r->wWinWidth, r->wOutLine + lines, pixels, r->iDisplayUser);
    if (r->iDisplayResult != 0) {
        Fail(14);
        return false;
    }
    return true;
}

} // namespace brm::imagefiles
