// Several engine handles over one dictionary, each used by a thread of its own at the same time:
// every handle reads as it reads alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "GlyvonDic.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/JpdWriter.h"
#include "Vodra.h"

namespace {

// Four classes with fixed references: any piece is recognised as something.
DicObject* smallDictionary() {
    const std::vector<uint16_t> codes = {0x2330, 0x2331, 0x2344, 0x2124};
    jpd::Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
    jpd::Bytes t;
    t.put(int32_t(1));
    for (size_t c = 0; c < codes.size(); ++c) {
        std::vector<int16_t> reference(64);
        for (size_t i = 0; i < 64; ++i) reference[i] = int16_t((i * 37 + c * 101) % 400);
        t.put(reference).put(std::vector<int16_t>(64, 0));
    }
    f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
    FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
    DicObject* d = nullptr;
    EXPECT_EQ(odic_base_new_from_fp(file, &d), 0);
    fclose(file);
    return d;
}

struct Reader {
    VodraHandle* h;
    uint16_t mode;
    std::vector<uint8_t> read(const mrlsynth::CodeLineImage& im) const {
        const OCR_ImageInfo image{im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
        const OCR_RectInfo rect{0, 0, im.width, im.height};
        std::vector<uint32_t> buffer(16384, 0);
        uint64_t written = 0;
        const int rc = Vodra_recognition(h, &image, &rect, buffer.data(), buffer.size() * 4, &written, 0, mode, nullptr);
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        std::vector<uint8_t> out(bytes, bytes + written);
        out.push_back(uint8_t(rc & 0xFF));
        out.push_back(uint8_t(rc >> 8));
        return out;
    }
};

TEST(GlyvonSharedDictionary, HandlesOnThreadsOfTheirOwnReadAsAlone) {
    DicObject* dic = smallDictionary();
    mrlsynth::ImageSettings st;
    st.resolution = 300;
    st.seed = 11;
    const auto line = mrlsynth::MakeCodeLineImage(micrmodel::Font::E13B, "0123456789 1234", st);
    // Handles of every kind of call: filtered or not, restricted or not.
    const uint16_t digits[] = {0x2330, 0x2331};
    std::vector<Reader> readers;
    for (uint16_t mode : {0x0100, 0x0110, 0x0120, 0x1100}) {
        VodraHandle* h = Vodra_init(dic);
        ASSERT_NE(h, nullptr);
        if (mode == 0x0110) {
            EXPECT_EQ(Vodra_dic_set_rec_code(h, digits, 2), 2);
        }
        readers.push_back({h, mode});
    }
    std::vector<std::vector<uint8_t>> alone;
    for (const Reader& r : readers) {
        alone.push_back(r.read(line));
        EXPECT_GT(alone.back().size(), 24u + 2u) << "nothing read, mode " << std::hex << r.mode;
    }
    std::vector<std::vector<std::vector<uint8_t>>> together(readers.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < readers.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 8; ++k) together[i].push_back(readers[i].read(line));
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < readers.size(); ++i)
        for (const auto& r : together[i]) EXPECT_EQ(r, alone[i]) << "mode " << std::hex << readers[i].mode;
    for (const Reader& r : readers) EXPECT_EQ(Vodra_term(r.h), 0);
    EXPECT_EQ(Vodra_dic_term(&dic), 0);
}

}  // namespace
