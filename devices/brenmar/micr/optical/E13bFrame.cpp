// The optical E-13B reader's frame: the check memory, loading image records (200 dpi as they are,
// 240 and 300 dpi reduced to 200), cleaning the code-line band, the recognition order and the
// entry points.
#include "E13bReader.h"
#include "E13bStoredImage.h"
#include "MicrLock.h"
#include "Verify.h"

#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
uint8_t* pCheckMemory = nullptr;
int32_t CheckWidth = 0;
int32_t CheckHeight = 0;
int32_t CheckMemoryScanBytes = 0;
int32_t CheckXres = 0;
int32_t CheckYres = 0;
const uint8_t BitMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
const uint8_t BitClear[8] = {127, 191, 223, 239, 247, 251, 253, 254};
E13BCharRecord MicrChars[256];
int32_t iNumberOfMicrChars = 0;
int32_t iFoundMicrX = 0;
int32_t iFoundMicrY = 0;
}

namespace brm::micr::optical {

int gPlaneRows = 0;

namespace {

constexpr int kStoredMargin = 8192;
constexpr int kReducedMargin = 65000;

// Three pixels of a 300 dpi row to two: the outer two stay.
constexpr uint8_t kMask3to2[8] = {0, 1, 0, 1, 2, 3, 2, 3};
// Six pixels of a 240 dpi row to five.
constexpr uint8_t kMask6to5[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 12, 13, 12, 13, 12, 13, 12, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 17, 26, 27, 28, 21, 28, 23,
                                   24, 25, 26, 27, 26, 27, 26, 27, 28, 29, 26, 27, 28, 29, 30, 31};

// Both tables applied to two neighbouring groups at once (12 source pixels per lookup).
struct PairTable {
    uint16_t value[4096];
};
constexpr PairTable MakePairs(int groupBits, const uint8_t* mask, int outBits) {
    PairTable table{};
    for (int v = 0; v < 4096; ++v)
        table.value[v] = uint16_t(mask[v >> groupBits] << outBits | mask[v & ((1 << groupBits) - 1)]);
    return table;
}
constexpr PairTable kPairs3to2 = [] {
    // 12 pixels are four groups of three: two lookups of six pixels each, four output pixels each.
    PairTable table{};
    for (int v = 0; v < 4096; ++v) {
        int bits = 0;
        for (int g = 0; g < 4; ++g)
            bits = bits << 2 | kMask3to2[(v >> (9 - 3 * g)) & 7];
        table.value[v] = uint16_t(bits);
    }
    return table;
}();
constexpr PairTable kPairs6to5 = MakePairs(6, kMask6to5, 5);

constexpr bool Near(int value, int target) { return value >= target - 10 && value <= target + 10; }

} // namespace

bool AllocateCheckMemory(int width, int height, int margin) {
    InvalidateDerivedPlanes();
    delete[] pCheckMemory;
    pCheckMemory = nullptr;
    gPlaneRows = 0;
    CheckWidth = width;
    CheckHeight = height;
    CheckMemoryScanBytes = (width + 7) / 8;
    const size_t plane = size_t(CheckMemoryScanBytes) * size_t(height);
    pCheckMemory = new (std::nothrow) uint8_t[plane + size_t(margin)];
    if (pCheckMemory == nullptr)
        return false;
    std::memset(pCheckMemory, 0, plane + size_t(margin));
    gPlaneRows = CheckMemoryScanBytes > 0 ? int((plane + size_t(margin)) / size_t(CheckMemoryScanBytes)) : 0;
    return true;
}

namespace {

// One source row of a reduced record, or 0 past its end.
struct SourceRow {
    const uint8_t* bytes;
    int count;
    uint8_t operator[](int k) const { return k < count ? bytes[k] : 0; }
};

bool Paper24(const uint8_t* bytes) {
    uint64_t a, b, c;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + 8, 8);
    std::memcpy(&c, bytes + 16, 8);
    return (a | b | c) == 0;
}

// Fills the plane from a 300 dpi (group 3, keep 2) or 240 dpi (group 6, keep 5) record: rows are
// merged by OR where a row is dropped, pixels through the tables.
void Reduce(const KELDMemImage* image, int groupRows, int mergeAt) {
    const int sourceBytes = (image->width + 7) / 8;
    const int height = image->height;
    // The widest record row (a 16-bit width): the merged row needs no allocation that could fail.
    uint8_t merged[(INT16_MAX + 7) / 8];
    int j = 0;
    for (int out = 0; j < height && out < CheckHeight; ++out) {
        const uint8_t* row = KeldPixels(image) + size_t(j) * size_t(sourceBytes);
        const bool alone = (groupRows == 3 ? j % 3 == 0 : j % 6 != mergeAt) || j == height - 1;
        if (alone) {
            j += 1;
        } else {
            const uint8_t* next = row + sourceBytes;
            for (int k = 0; k < sourceBytes; ++k)
                merged[k] = uint8_t(row[k] | next[k]);
            row = merged;
            j += 2;
        }
        const SourceRow source{row, sourceBytes};
        uint8_t* target = pCheckMemory + size_t(out) * size_t(CheckMemoryScanBytes);
        // Three source bytes to two, or six to five, through the tables.
        auto group = [&](int o, int s) {
            if (groupRows == 3) {
                const uint32_t v = uint32_t(source[s]) << 16 | uint32_t(source[s + 1]) << 8 | source[s + 2];
                const uint32_t bits = uint32_t(kPairs3to2.value[v >> 12]) << 8 | kPairs3to2.value[v & 0xFFF];
                target[o] = uint8_t(bits >> 8);
                if (o + 1 < CheckMemoryScanBytes)
                    target[o + 1] = uint8_t(bits);
            } else {
                uint64_t v = 0;
                for (int k = 0; k < 6; ++k)
                    v = v << 8 | source[s + k];
                uint64_t bits = 0;
                for (int g = 0; g < 4; ++g)
                    bits = bits << 10 | kPairs6to5.value[(v >> (36 - 12 * g)) & 0xFFF];
                for (int k = 0; k < 5 && o + k < CheckMemoryScanBytes; ++k)
                    target[o + k] = uint8_t(bits >> (32 - 8 * k));
            }
        };
        const int inStep = groupRows == 3 ? 3 : 6, outStep = groupRows == 3 ? 2 : 5;
        int o = 0, s = 0;
        // Blocks of 24 source bytes without ink leave their 16 or 20 output bytes paper, as the
        // plane was cleared.
        const int outBlock = 24 / inStep * outStep;
        if (!ReferencePaths())
            for (; s + 24 <= sourceBytes && o + outBlock <= CheckMemoryScanBytes; o += outBlock, s += 24)
                if (!Paper24(row + s))
                    for (int k = 0; k < 24; k += inStep)
                        group(o + k / inStep * outStep, s + k);
        for (; o < CheckMemoryScanBytes; o += outStep, s += inStep)
            group(o, s);
    }
}

void Rotate180() {
    static const auto kReverse = [] {
        struct Table {
            uint8_t value[256];
        } table{};
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int k = 0; k < 8; ++k)
                if (b & (1 << k))
                    r |= 0x80 >> k;
            table.value[b] = uint8_t(r);
        }
        return table;
    }();
    const size_t n = size_t(CheckMemoryScanBytes) * size_t(CheckHeight);
    if (pCheckMemory == nullptr || n == 0)
        return;
    InvalidateDerivedPlanes();
    size_t front = 0, back = n - 1;
    for (; front < back; ++front, --back) {
        const uint8_t a = pCheckMemory[front];
        pCheckMemory[front] = kReverse.value[pCheckMemory[back]];
        pCheckMemory[back] = kReverse.value[a];
    }
    if (front == back)
        pCheckMemory[front] = kReverse.value[pCheckMemory[front]];
}

inline void ClearPixel(int x, int y) {
    pCheckMemory[size_t(y) * size_t(CheckMemoryScanBytes) + size_t(x / 8)] &= BitClear[x & 7];
}

// At the first pixel of a byte that holds no ink, moves x to the byte's last pixel.
inline bool SkipPaperByte(int& x, int y) {
    if ((x & 7) != 0 || unsigned(y) >= unsigned(PlaneRows()) ||
        pCheckMemory[size_t(y) * size_t(CheckMemoryScanBytes) + size_t(x >> 3)] != 0)
        return false;
    x += 7;
    return true;
}

void Unload() {
    InvalidateDerivedPlanes();
    delete[] pCheckMemory;
    pCheckMemory = nullptr;
    gPlaneRows = 0;
}

int Process(char* codeLine, char* confidence);

} // namespace

Band CodeLineBand() {
    Band band{};
    if (iMICRWideSearchTop >= iMICRWideSearchBottom) {
        band = {CheckHeight - CheckYres / 2, CheckHeight};
    } else if (iMICRWideSearchTop < 0) {
        band = {CheckHeight + iMICRWideSearchTop, CheckHeight};
    } else {
        band = {iMICRWideSearchTop, iMICRWideSearchBottom > CheckHeight ? CheckHeight : iMICRWideSearchBottom};
    }
    if (band.start < 0)
        band.start = 0;
    return band;
}

bool Append(const E13BCharRecord& record) {
    if (iNumberOfMicrChars >= kMaxChars)
        return false;
    MicrChars[iNumberOfMicrChars++] = record;
    return true;
}

void LimitHeight(int heightLimit) {
    if (heightLimit < 0) {
        if (CheckHeight + heightLimit > 100)
            CheckHeight += heightLimit;
    } else if (heightLimit > 0 && heightLimit < CheckHeight) {
        CheckHeight = heightLimit;
    }
}

int ReadRecord(const KELDMemImage* image, char* codeLine, char* confidence, PlaneChange change, int heightLimit) {
    MicrEntry guard;
    ++iTotalChecksOCR;
    const int loaded = LoadCheckMemoryFromMem(image);
    if (loaded != 0) {
        Unload();
        ++iTotalChecksUnOCR;
        return loaded;
    }
    if (change == PlaneChange::MaxHeight)
        LimitHeight(heightLimit);
    else if (change == PlaneChange::Rotate180)
        Rotate180();
    return Process(codeLine, confidence);
}

namespace {

int ReadStored(const char* name, int number, int rotation, char* codeLine, char* confidence, bool limit,
               int heightLimit) {
    MicrEntry guard;
    ++iTotalChecksOCR;
    const int loaded = LoadCheckMemory(name, number, rotation);
    if (loaded != 0) {
        Unload();
        ++iTotalChecksUnOCR;
        return loaded;
    }
    if (limit)
        LimitHeight(heightLimit);
    return Process(codeLine, confidence);
}

int Process(char* codeLine, char* confidence) {
    // A caller without text buffers still gets its read counted and the results of the read.
    char scratchLine[kTextArea], scratchConfidence[kTextArea];
    if (codeLine == nullptr)
        codeLine = scratchLine;
    if (confidence == nullptr)
        confidence = scratchConfidence;
    std::memset(codeLine, 0, 65);
    std::memset(confidence, 0, 65);
    std::memset(iOCROffset, 0, sizeof iOCROffset);
    CleanCheckArea(1);
    FindSimpleMicrCharacters();
    FindFirstPassNumbers();
    DropLowConfidence();
    if (iNumberOfMicrChars < 5) {
        Unload();
        ++iTotalChecksUnOCR;
        return 6;
    }
    FindSecondPassMicr(0);
    Sort_RemoveDuplicates();
    RemoveIsolatedCharacters();
    FindSecondPassMicr(1);
    Sort_RemoveDuplicates();
    TrimMicrEnd();
    USACheckRules();
    SetMicrChars_Confidence(codeLine, confidence);
    SetMicrRanges();
    Unload();
    return 0;
}

} // namespace

} // namespace brm::micr::optical

using namespace brm::micr;
using namespace brm::micr::optical;

extern "C" {

int LoadCheckMemoryFromMem(const KELDMemImage* image) {
    MicrEntry guard;
    Unload();
    if (image == nullptr || image->bitsPerPixel != 1 || image->width <= 0 || image->height <= 0)
        return 2;
    const int width = image->width, height = image->height, dpi = image->resolution;
    if (Near(dpi, 200)) {
        if (!AllocateCheckMemory(width, height, kStoredMargin))
            return 4;
        CheckXres = CheckYres = dpi;
        std::memcpy(pCheckMemory, KeldPixels(image), size_t(CheckMemoryScanBytes) * size_t(height));
        return 0;
    }
    const bool from300 = Near(dpi, 300);
    if (!from300 && !Near(dpi, 240))
        return 3;
    const int w = from300 ? width * 2 / 3 : width * 5 / 6;
    const int h = from300 ? height * 2 / 3 : height * 5 / 6;
    if (!AllocateCheckMemory((w + 7) / 8 * 8, (h + 7) / 8 * 8, kReducedMargin))
        return 4;
    CheckXres = CheckYres = 200;
    Reduce(image, from300 ? 3 : 6, 4);
    return 0;
}

int LoadCheckMemory(const char* name, int number, int rotation) {
    MicrEntry guard;
    Unload();
    if (name == nullptr)
        return 1;
    return LoadStoredCheckImage(name, number, rotation);
}

int UnloadCheckMemory(void) {
    MicrEntry guard;
    Unload();
    return 0;
}

int CleanCheckArea(int mode) {
    MicrEntry guard;
    if (pCheckMemory == nullptr)
        return 0;
    InvalidateDerivedPlanes();
    const Band band = CodeLineBand();
    if (mode != 0) {
        // Every pixel these tests look at lies inside the plane: rows r - 2 to r + 2 inside the
        // band, columns x - 1 to x + 1 inside the row.
        const size_t stride = size_t(CheckMemoryScanBytes);
        auto at = [](const uint8_t* row, int x) { return (row[x >> 3] & BitMask[x & 7]) != 0; };
        for (int r = band.start + 2; r < band.end - 2; ++r) {
            uint8_t* row = pCheckMemory + size_t(r) * stride;
            const uint8_t *above = row - stride, *above2 = above - stride;
            const uint8_t *below = row + stride, *below2 = below + stride;
            for (int x = 1; x <= CheckWidth - 2; ++x) {
                if ((x & 7) == 0 && row[x >> 3] == 0) {
                    x += 7;
                    continue;
                }
                if (!at(row, x) || at(above, x))
                    continue;
                const bool alone = !at(row, x - 1) && !at(row, x + 1);
                const bool thin = !at(below, x) && !at(above2, x) && !at(below2, x);
                if (alone || thin)
                    row[x >> 3] &= BitClear[x & 7];
            }
        }
    } else {
        for (int r = band.start; r < band.end - 1; ++r)
            for (int x = 1; x <= CheckWidth - 2; ++x)
                if (!SkipPaperByte(x, r) && Ink(x, r) && !Ink(x, r - 1) && !Ink(x, r + 1) && !Ink(x - 1, r) && !Ink(x + 1, r))
                    ClearPixel(x, r);
    }
    return 0;
}

int ProcessE13BCheck(char* codeLine, char* confidence) {
    MicrEntry guard;
    return Process(codeLine, confidence);
}

int FindE13BMicr(const char* name, int number, int rotation, char* codeLine, char* confidence) {
    return ReadStored(name, number, rotation, codeLine, confidence, false, 0);
}

int FindE13BMicrMaxHeight(const char* name, int number, int rotation, char* codeLine, char* confidence,
                          int heightLimit) {
    return ReadStored(name, number, rotation, codeLine, confidence, true, heightLimit);
}

int FindE13BMicrMem(const KELDMemImage* image, char* codeLine, char* confidence) {
    return ReadRecord(image, codeLine, confidence, PlaneChange::None, 0);
}

int FindE13BMicrMemMaxHeight(const KELDMemImage* image, char* codeLine, char* confidence, int heightLimit) {
    return ReadRecord(image, codeLine, confidence, PlaneChange::MaxHeight, heightLimit);
}

int FindE13BMicrMemRotate180(const KELDMemImage* image, char* codeLine, char* confidence) {
    return ReadRecord(image, codeLine, confidence, PlaneChange::Rotate180, 0);
}

} // extern "C"
