// Wrapping device images when a block the wrapping needs cannot be had. The program replaces the
// allocator (FailingAllocator.h), so it stands alone.

#include "FailingAllocator.h"
#include "ImageCheck.h"
#include "PellixImageUtility.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pellix::test {
namespace {

using image::Bytes;

Bytes Result(PellixImageUtility& utility) {
    auto* p = static_cast<uint8_t*>(utility.GetImageAddress());
    return p ? Bytes(p, p + utility.GetImageByteCount()) : Bytes();
}

// A bottom-up 8-bit bitmap of 4 x 2 pixels.
Bytes SmallBmp() {
    Bytes file(54 + 1024 + 8, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54 + 1024);
    put32(14, 40);
    put32(18, 4);
    put32(22, 2);
    file[26] = 1;
    file[28] = 8;
    return file;
}

// A JPEG stream that cannot be wrapped for want of memory is refused like any other input the
// utility cannot wrap: the caller is told (and skips the image), and the last image stays.
// Nothing leaves the utility as an exception into the plug-in's handler.
TEST(ImageUtilityMemoryTest, AWrappingThatCannotHaveItsMemoryIsRefusedAndKeepsTheLastImage) {
    const Bytes first = image::MakeJpeg(16, 16, 1, 200);
    const Bytes grey = image::MakeJpeg(24, 8, 1, 300);
    const Bytes colour = image::MakeJpeg(24, 8, 3, 300);
    const Bytes bmp = SmallBmp();
    PellixImageUtility source;
    ASSERT_TRUE(source.CreateTiffWrappedJpeg(grey.data(), int(grey.size()), 8, 1));
    const Bytes jpegTiff = Result(source);
    const Bytes g4 = image::MakeG4Tiff(32, 8, std::vector<uint8_t>(256, 1), 200, 200);

    struct Row {
        const char* name;
        std::function<bool(PellixImageUtility&)> call;
    };
    const Row rows[] = {
        {"grey JPEG", [&](PellixImageUtility& u) { return u.CreateTiffWrappedJpeg(grey.data(), int(grey.size()), 8, 1); }},
        {"colour JPEG", [&](PellixImageUtility& u) { return u.CreateTiffWrappedJpeg(colour.data(), int(colour.size()), 24, 2); }},
        {"bitmap", [&](PellixImageUtility& u) { return u.CreateTiffWrappedBmp(bmp.data(), int(bmp.size())); }},
        {"strip", [&](PellixImageUtility& u) { return u.StripTiffHeaderFromJpeg(jpegTiff.data(), int(jpegTiff.size())); }},
        {"rebuild", [&](PellixImageUtility& u) { return u.RebuildTiffHeader(g4.data(), int(g4.size()), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            PellixImageUtility utility;
            ASSERT_TRUE(row.call(utility)) << "the call works with memory enough";
        }
        // Each allocation of the call in turn fails, until the call needs no more.
        bool reachedTheEnd = false;
        for (long failing = 0; failing < 64 && !reachedTheEnd; ++failing) {
            SCOPED_TRACE(failing);
            PellixImageUtility utility;
            ASSERT_TRUE(utility.CreateTiffWrappedJpeg(first.data(), int(first.size()), 8, 1));
            const Bytes before = Result(utility);
            bool answer = true;
            {
                failalloc::Armed armed(failing);
                EXPECT_NO_THROW(answer = row.call(utility));
                reachedTheEnd = !armed.fired();
            }
            if (reachedTheEnd) {
                EXPECT_TRUE(answer);
            } else {
                EXPECT_FALSE(answer);
                EXPECT_EQ(Result(utility), before);
            }
        }
        EXPECT_TRUE(reachedTheEnd);
    }
}

} // namespace
} // namespace pellix::test
