// Two threads decoding at once: the library-wide lock keeps each item's reading whole.
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "Micr.h"
#include "MicrLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MagneticThreads, TwoInstancesDecodeAtOnce) {
    using lqwaves::Family;
    auto cmc7 = lqwaves::Draw(micrmodel::Font::CMC7, Family::k24x, lqwaves::Level::Clean, "0123456789", 3);
    auto other = lqwaves::Draw(micrmodel::Font::CMC7, Family::k24x, lqwaves::Level::Clean, ":;<=>", 4);
    std::atomic<int> wrong{0};
    auto keld = [&] {
        for (int i = 0; i < 20; ++i) {
            std::lock_guard<std::recursive_mutex> item(brm::micr::MicrLock());
            std::vector<uint16_t> words = cmc7.words;
            VRKDEC_SamplesDef(3, 2, 0, 255, 70866, 1, 0.13);
            VRKDEC_Decode(words.data(), unsigned(words.size()), 1, 0, 0);
            char text[256];
            VRKDEC_GetCodelineString(2, '@', text);
            wrong += cmc7.text != text;
        }
    };
    auto device = [&] {
        for (int i = 0; i < 20; ++i) {
            std::lock_guard<std::recursive_mutex> item(brm::micr::MicrLock());
            Micr micr;
            std::vector<uint16_t> words = other.words;
            micr.MICRSamplesDef(3, 2, 0, 65535, 70866, 0, 0.13);
            micr.MICRDecode(words.data(), unsigned(words.size()), 1, 0, 0);
            wrong += other.text != micr.MICRGetCodeline(2, '@');
        }
    };
    std::thread a(keld), b(device);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
