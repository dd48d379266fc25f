// Fuzzed BMP sheets and font descriptions through the font's creation, then its painting of a
// fuzzed text on small pages of every format.
#include "FuzzFile.h"
#include "FuzzPage.h"
#include "Mrl/BmpFont.h"

#include <memory>
#include <string>

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mrl::Pixvo;
    FuzzedDataProvider in(data, size);
    MrlBmpFontInfo info{};
    info.dwSize = in.ConsumeProbability<float>() < 0.95f ? 36u : in.ConsumeIntegral<uint32_t>();
    info.nCharWidth = in.ConsumeIntegralInRange<int32_t>(-2, 48);
    info.nCharHeight = in.ConsumeIntegralInRange<int32_t>(-2, 48);
    info.nCharPitch = in.ConsumeIntegralInRange<int32_t>(-50, 50);
    info.nLinePitch = in.ConsumeIntegralInRange<int32_t>(-50, 50);
    info.nOffsetX = in.ConsumeIntegralInRange<int32_t>(-20, 20);
    info.nOffsetY = in.ConsumeIntegralInRange<int32_t>(-20, 20);
    info.nRotate = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int32_t>(-360, 360);
    info.dwCopyMode = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const bool vertical = in.ConsumeBool();
    const long x = in.ConsumeIntegralInRange<long>(-50, 200), y = in.ConsumeIntegralInRange<long>(-50, 200);
    const std::string text = in.ConsumeRandomLengthString(64);
    CImg page = FuzzPage(in, 300);
    const std::vector<uint8_t> sheet = in.ConsumeRemainingBytes<uint8_t>();
    const std::string& path = FuzzFilePath("morrow-font-sheet");
    if (!WriteBytes(path, sheet))
        return 0;
    std::unique_ptr<CMrlBmpFont> font(CMrlBmpFont::Create(path.c_str(), info));
    if (!font)
        return 0;
    FontCheck(font->sheet().getWidth() % info.nCharWidth == 0 && font->sheet().getHeight() % info.nCharHeight == 0,
              "a made font's sheet holds whole cells");
    if (page.isNull())
        return 0;
    for (int pass = 0; pass < 2; ++pass) {
        CImg before(page);
        if (!font->PaintString(page, vertical, x, y, text.c_str()))
            return 0;
        const long* box = font->lastRect();
        if (!vertical && info.nLinePitch >= 0 && info.nOffsetY == 0)
            CheckRowsOutside(before, page, box[1], box[3]);
    }
    return 0;
}
