// The imprint step's record (text, size, position, direction) over small fuzzed pages, with a
// folder of font sheets written once.
#include "FuzzPage.h"
#include "PixvoKorrin/AddOn.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void RemoveFolder() {
    for (const char* size : {"small", "large"})
        for (int dpi : {100, 120, 150, 200, 240, 300})
            unlink((g_folder + "/addonnt_" + size + "_0_" + std::to_string(dpi) + "x" + std::to_string(dpi) + ".bmp")
                       .c_str());
    rmdir(g_folder.c_str());
}

// Sheets of 40 by 40 cells, each glyph a frame of its cell's glyph box with a mark by code.
void WriteSheets() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morrow-imprint-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    g_folder = pattern;
    std::atexit(RemoveFolder);
    for (const char* size : {"small", "large"})
        for (int dpi : {100, 120, 150, 200, 240, 300}) {
            Mrl::Pixvo::CImgFile sheet;
            const bool bilevel = dpi == 150;
            if (!sheet.createImg(640, 320, bilevel ? 1 : 8, 1, Mrl::PIXEL_ORDER, dpi, dpi) || sheet.isNull())
                std::abort();
            for (long y = 0; y < 320; ++y)
                for (long x = 0; x < 640; ++x) {
                    const bool ink = (x % 40 == 0 || y % 40 == 0 || (x + y) % 7 == (x / 40 + y / 40) % 7);
                    if (bilevel) {
                        if (ink)
                            sheet.getImage()[y * sheet.getSync() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                    } else {
                        sheet.getImage()[y * sheet.getSync() + x] = ink ? 0 : 255;
                    }
                }
            const std::string name =
                g_folder + "/addonnt_" + size + "_0_" + std::to_string(dpi) + "x" + std::to_string(dpi) + ".bmp";
            if (!sheet.saveBmp(name.c_str()))
                std::abort();
        }
    setenv("PELLIX_MORROW_FONT_DIR", g_folder.c_str(), 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriteSheets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mrl::Pixvo;
    using MRT4::tagADDONINFO;
    FuzzedDataProvider in(data, size);
    // A byte image of the record, so that unterminated texts and odd sizes come through as they are.
    std::vector<unsigned char> bytes(sizeof(tagADDONINFO), 0);
    tagADDONINFO head{};
    head.ulSize = in.ConsumeProbability<float>() < 0.95f ? sizeof head : in.ConsumeIntegral<uint32_t>();
    head.font = in.ConsumeIntegralInRange<int>(-1, 2);
    head.xpos = in.ConsumeIntegralInRange<int>(-60, 200);
    head.ypos = in.ConsumeIntegralInRange<int>(-60, 200);
    head.direction = in.ConsumeIntegralInRange<int>(0, 5);
    std::memcpy(bytes.data(), &head, sizeof head);
    const bool full = in.ConsumeProbability<float>() < 0.05f;
    const std::string text = in.ConsumeRandomLengthString(full ? 2048 : 80);
    std::memset(bytes.data() + offsetof(tagADDONINFO, strAddOn), full ? 'x' : 0, sizeof head.strAddOn);
    std::memcpy(bytes.data() + offsetof(tagADDONINFO, strAddOn), text.data(),
                std::min(text.size(), sizeof head.strAddOn));
    static constexpr long dpis[] = {100, 120, 150, 200, 240, 300, 400, 600, 0};
    const long dpi = dpis[in.ConsumeIntegralInRange<size_t>(0, std::size(dpis) - 1)];
    CImg page = FuzzPage(in, dpi);

    MRT4::CAddOn step;
    const long set = step.setInfo(page, bytes.data());
    if (set != RTN_OK)
        return 0;
    FontCheck(strnlen(step.record().strAddOn, sizeof head.strAddOn) < sizeof head.strAddOn,
              "the kept text ends inside its field");
    const long result = step.IP(page);
    FontCheck(result == RTN_OK || result == RTN_PAR || result == RTN_MEMORY, "a known result");
    FontCheck(step.font() == nullptr, "the font lives for one page");
    FontCheck(strnlen(step.text(), 1024) < 1024, "the prepared text ends inside its buffer");
    return 0;
}
