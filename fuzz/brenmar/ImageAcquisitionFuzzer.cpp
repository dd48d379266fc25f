// One image read of the 24x, 1xx or 23x template with every device value from the input: the
// status record's document slot (pixels per line, line count, first lines), the image module's
// resolution, start, good and total pixels and direction, the profiles' lit edge, the scan mode,
// resolution, grey levels, bottom and top; the scanner's lines are the input's bytes. The bitmap
// built must hold the kept area of every line; the 23x's window must lie in its line.

#include "BRMLq100.h"
#include "Re240.h"
#include "ScannerLQ23xDeviceTemplate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// What the input says the scanner answers.
struct Answers {
    const uint8_t* lines = nullptr;
    size_t size = 0;
    uint8_t status[4 + 38] = {};
    unsigned statusLength = 0;
    bool failRead = false;
};
Answers answers;

void FillLines(unsigned char* buffer, unsigned length) {
    for (unsigned i = 0; i < length; ++i)
        buffer[i] = answers.size == 0 ? uint8_t(i) : answers.lines[i % answers.size];
}

void FillStatus(char* buffer, unsigned length) {
    std::memcpy(buffer, answers.status, std::min<unsigned>(length, answers.statusLength));
}

// A family's command set whose transfers answer from the input.
template <class Base>
class FakeCommands : public Base {
public:
    FakeCommands() : Base(nullptr) {}
    int SendCommand(unsigned char*) override { return 1; }
    int SendData(unsigned, unsigned char*, unsigned) override { return 1; }
    int ReadData(unsigned kind, char* buffer, unsigned length) override {
        if (kind == 2)
            FillStatus(buffer, length);
        return 1;
    }
    int ReadImage(int, unsigned char* buffer, unsigned length) override {
        if (answers.failRead)
            return 0;
        FillLines(buffer, length);
        return 1;
    }
};
using Commands24x = FakeCommands<Lq24xCommands>;
using Commands23x = FakeCommands<Lq23xCommands>;
using Commands1xx = FakeCommands<BRMLq1xxCommands>;

uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The bitmap, when one was built, is as tall as the kept area and as wide as the lines laid out.
void CheckDib(const unsigned char* dib) {
    if (dib == nullptr)
        return;
    int32_t width = 0, height = 0;
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    if (width < 0 || height < 0 || width > 14400 || height > 3000)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScannerLQ24xInterface pipe24x;
    static ScannerBRMLq1xxInterface pipe1xx;
    static auto re240 = std::make_unique<Re240>(&pipe24x);
    static auto vu30 = std::make_unique<BRMLq100>(&pipe1xx);
    static Commands24x commands24x;
    static Commands1xx commands1xx;
    static ScannerLQ23xInterface pipe23x;
    static auto lq230 = std::make_unique<Lq230>(&pipe23x);
    static Commands23x commands23x;
    // Choices, module fields, slot fields, bottom and top, a profile edge; then the lines.
    constexpr size_t kHead = 24;
    if (size < kHead)
        return 0;
    const uint8_t choice = data[0];
    const unsigned mode = (choice >> 1) % 5;
    const int side = (choice >> 4) & 1;
    const unsigned resolutions[4] = {100, 200, 300, 150};
    const unsigned resolution = resolutions[(choice >> 5) & 3];
    const unsigned grey = data[1] % 3;
    const uint16_t moduleResolution = Word(data + 2), goodPixels = Word(data + 4), totalPixels = Word(data + 6);
    const bool topDown = (data[1] & 0x80) != 0;
    const uint16_t pixels = Word(data + 8), lines = uint16_t(Word(data + 10) % 600), first = Word(data + 12);
    const int bottom = int16_t(Word(data + 14)), top = int16_t(Word(data + 16));
    const unsigned edge = data[18] % 40;
    answers.failRead = (data[19] & 1) != 0;
    answers.lines = data + kHead;
    answers.size = size - kHead;
    std::memset(answers.status, 0, sizeof answers.status);
    answers.status[1] = 0x02;
    // The status answer of the 24x and 23x: slot A holds the document asked for.
    auto slotA = [&](uint8_t document) {
        answers.status[3] = 38;
        uint8_t* slot = answers.status + 4 + 6;
        slot[1] = document;
        slot[2] = 0x00;
        slot[3] = 0x0C;
        slot[4] = uint8_t(pixels >> 8), slot[5] = uint8_t(pixels);
        slot[6] = uint8_t(lines >> 8), slot[7] = uint8_t(lines);
        slot[8] = uint8_t(first >> 8), slot[9] = uint8_t(first);
        slot[10] = uint8_t(first >> 8), slot[11] = uint8_t(first);
        answers.statusLength = 4 + 38;
    };
    auto profiles = [&](brm::host::ProfileStore& store) {
        for (unsigned type : {1u, 2u, 3u, 4u})
            std::memset(store.Profile(type), 0, 2048);
        std::memset(store.Profile(side == 0 ? 1 : 3) + std::min(edge, 32u), 200, 2048 - 32);
    };
    if ((data[19] & 8) != 0) {
        Lq230& t = *lq230;
        t.commands = &commands23x;
        t.scanResolution = (data[19] & 2) != 0 ? 100 : 200;
        const unsigned mode23x = mode % 3;
        t.lightMode = mode23x == 0 ? 2 : 3;
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 0 : 12, moduleResolution);
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 2 : 14, topDown ? 0x000A : 0x0002);
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 4 : 16, totalPixels); // the start pixel
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 6 : 18, goodPixels);
        t.ImgSetup(side);
        slotA(t.currentDocument);
        profiles(*t.profiles);
        const int built = side == 0 ? t.GetImageFront(t.currentDocument, mode23x, 0, resolution, grey, bottom, top, 0, 0)
                                    : t.GetImageRear(t.currentDocument, mode23x, 0, resolution, grey, bottom, top, 0, 0);
        if (built != 0 && answers.failRead)
            std::abort();
        if (built != 0 && Word(t.records.imageRequest + 10) < Word(t.records.imageRequest + 8))
            std::abort(); // the window ends before it starts
        CheckDib((side == 0 ? t.frontLines : t.rearLines).CLSGetDIB());
        if (t.frontLines.m_lines != nullptr || t.rearLines.m_lines != nullptr)
            std::abort();
    } else if ((choice & 1) != 0) {
        Re240& t = *re240;
        t.commands = &commands24x;
        t.statusRequestFeature = 0;
        t.scanResolution = (data[19] & 2) != 0 ? 200 : 300;
        t.lightMode = mode == 1 ? 3 : mode == 4 ? 4 : 2;
        t.onBoardCompensation = (data[19] >> 2) & 1;
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 0 : 12, moduleResolution);
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 2 : 14, topDown ? 0x000A : 0x0002);
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 6 : 18, goodPixels);
        slotA(t.currentDocument);
        profiles(*t.profiles);
        const int built = side == 0 ? t.GetImageFront(t.currentDocument, mode, 0, resolution, grey, bottom, top, 0, 0)
                                    : t.GetImageRear(t.currentDocument, mode, 0, resolution, grey, bottom, top, 0, 0);
        if (built != 0 && answers.failRead)
            std::abort();
        CheckDib((side == 0 ? t.frontLines : t.rearLines).CLSGetDIB());
        CheckDib(t.auxFrontLines.CLSGetDIB());
        if (t.frontLines.m_lines != nullptr || t.rearLines.m_lines != nullptr || t.auxFrontLines.m_lines != nullptr)
            std::abort(); // no builder keeps a buffer that was freed
    } else {
        BRMLq100& t = *vu30;
        t.commands = &commands1xx;
        t.scanResolution = 300;
        t.lightMode = mode == 1 ? 3 : mode == 4 ? 4 : 2;
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 0 : 9, moduleResolution);
        t.records.imageMech[side == 0 ? 2 : 11] = topDown ? 0x0A : 0x02;
        brm::tpl::Put16(t.records.imageMech, side == 0 ? 7 : 16, totalPixels);
        // The 1xx record: bytes 0..2, then pixels, lines, first front and rear line.
        t.records.status[2] = 0x0C;
        brm::tpl::Put16(t.records.status, 3, pixels);
        brm::tpl::Put16(t.records.status, 5, lines);
        brm::tpl::Put16(t.records.status, 7, first);
        brm::tpl::Put16(t.records.status, 9, first);
        profiles(*t.profiles);
        const int built = side == 0 ? t.GetImageFront(0, mode, 0, resolution, grey, bottom, top, 0, 0)
                                    : t.GetImageRear(0, mode, 0, resolution, grey, bottom, top, 0, 0);
        if (built != 0 && answers.failRead)
            std::abort();
        CheckDib((side == 0 ? t.frontLines : t.rearLines).CLSGetDIB());
        CheckDib(t.auxFrontLines.CLSGetDIB());
        if (t.frontLines.m_lines != nullptr || t.rearLines.m_lines != nullptr || t.auxFrontLines.m_lines != nullptr)
            std::abort();
    }
    return 0;
}
