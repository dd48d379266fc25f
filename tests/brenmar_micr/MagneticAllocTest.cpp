// The magnetic decoders when memory runs out: every allocation failing in turn leaves each decode
// and each exported step reading what it reads with memory, and nothing thrown leaves an export.
#include "FailingAllocator.h"
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "MagneticTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using failalloc::Armed;

// Runs `run` (which allocates nothing itself) with the n-th allocation failing for n = 0, 1, ...
// until no allocation is left to fail; each run must leave what `result` reads as it is with memory,
// which is returned.
std::string EachAllocationFailing(const std::function<void()>& run, const std::function<std::string()>& result) {
    run();
    const std::string expected = result();
    for (long n = 0;; ++n) {
        bool fired;
        {
            Armed armed(n);
            EXPECT_NO_THROW(run()) << "allocation " << n;
            fired = armed.fired();
        }
        EXPECT_EQ(result(), expected) << "allocation " << n;
        if (!fired || n > 50)
            break;
    }
    return expected;
}

TEST(MagneticAllocation, DecodesAndTheirStepsNeedNoMemoryOfTheirOwn) {
    using lqwaves::Family;
    using lqwaves::Level;
    const auto cmc7 = lqwaves::Draw(micrmodel::Font::CMC7, Family::k24x, Level::Clean, "0123456789:;<=>", 3);
    const auto e13b = lqwaves::Draw(micrmodel::Font::E13B, Family::k1xx, Level::Clean, "<012345678<:9;", 4);
    struct Road {
        const lqwaves::Item& item;
        Family family;
        unsigned font;
    };
    const Road roads[] = {{cmc7, Family::k24x, 1}, {cmc7, Family::k24x, 0}, {e13b, Family::k1xx, 0},
                          {e13b, Family::k1xx, 2}};
    for (const Road& road : roads) {
        SCOPED_TRACE(testing::Message() << "font " << road.font);
        std::vector<uint16_t> words(road.item.words.size());
        char text[256] = {};
        const std::string read = EachAllocationFailing(
            [&] {
                VRKDEC_SamplesDef(3, 2, 0, 255, lqwaves::Density(road.family), 1, 0.13);
                std::copy(road.item.words.begin(), road.item.words.end(), words.begin());
                VRKDEC_Decode(words.data(), unsigned(words.size()), road.font, 0, 0);
                VRKDEC_GetCodelineString(2, '@', text);
            },
            [&] { return std::string(text); });
        EXPECT_EQ(read, road.item.text);
    }

    // The exported steps on their own: a resampling at densities not met before, the stroke search
    // with its distance signal, and the contrast stretch.
    std::vector<uint16_t> ramp(5000), resampled(5000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint16_t(i * 13);
    unsigned outputs = 0;
    EachAllocationFailing(
        [&] { outputs = XNORM_Convert(resampled.data(), ramp.data(), unsigned(ramp.size()), 61111, 50000); },
        [&] { return std::to_string(outputs) + " " + std::to_string(resampled[outputs / 2]); });
    const std::vector<uint8_t> strokes = magtest::E13BTemplateLine("0123456789:;<=0123456789", 120);
    const std::vector<uint16_t> levels(strokes.begin(), strokes.end());
    std::vector<uint16_t> wave(levels.size()), distance(levels.size());
    int found = -1;
    EachAllocationFailing(
        [&] {
            std::copy(levels.begin(), levels.end(), wave.begin());
            MakeFir(wave.data(), distance.data(), unsigned(wave.size()), 1, 128, 255, 0);
            found = DeterminaOndaCampione(wave.data(), unsigned(wave.size()), 128, 255, 0);
            Equalizza(wave.data(), unsigned(wave.size()), 128, 255, 0);
        },
        [&] {
            std::string all = std::to_string(found) + " ";
            for (uint16_t v : wave)
                all += char(v);
            return all;
        });
}

} // namespace
