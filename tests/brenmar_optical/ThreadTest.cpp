// Two threads reading items at once: each read holds the library-wide MICR lock, so neither sees
// the other's check memory or character list half built.
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace optical::test;

class OpticalThreads : public brenmar::test::BrenmarTest {};

TEST_F(OpticalThreads, ConcurrentReadsGiveEachItemItsOwnLine) {
    e13blines::Settings settings;
    const std::vector<uint8_t> first = e13blines::Render("1029384750 12", settings);
    settings.dpi = 300;
    const std::vector<uint8_t> second = e13blines::Render("5432109 8712", settings);
    std::atomic<int> wrong{0};
    auto reader = [&](const std::vector<uint8_t>& record, const std::string& expected) {
        for (int k = 0; k < 40; ++k) {
            char line[256], confidence[256];
            if (FindE13BMicrMem(AsImage(record), line, confidence) != 0) {
                ++wrong;
                continue;
            }
            const std::string text = line;
            if (text.substr(text.find_first_not_of(' ')) != expected)
                ++wrong;
            (void)LastCheckMicrStatus();
        }
    };
    std::thread a(reader, std::cref(first), "1029384750 12");
    std::thread b(reader, std::cref(second), "5432109 8712");
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pCheckMemory, nullptr);
}

} // namespace
