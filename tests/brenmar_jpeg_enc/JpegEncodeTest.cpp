// The JPEG encoders through the exports of libBRMAPI.so: streams against libjpeg-turbo at the same
// algorithm, the Korvi layout, the worked examples and the refusals.
#include "JpegEncSupport.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace jpegenc::test {
namespace {

class JpegEncode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kSimdOff);
        s_lib = new Library(pellix_test_path("BrenmarJpegEncodeTests", "BRMAPI_LIBRARY"));
        ASSERT_TRUE(s_lib->loaded()) << dlerror();
        s_codec = new Codec(*s_lib);
        ASSERT_TRUE(s_codec->ok());
    }
    static void TearDownTestSuite() {
        delete s_codec;
        delete s_lib;
        s_codec = nullptr;
        s_lib = nullptr;
    }
    template <typename F> static F Find(const char* name) { return s_lib->find<F>(name); }
    static const Codec& codec() { return *s_codec; }

    static Encoded Ok(const Image& im, const EncodeOptions& o) {
        Encoded e = codec().Encode(im, o);
        EXPECT_EQ(e.init, 0) << "init error " << e.initError;
        EXPECT_EQ(e.band, 0) << "band error " << e.bandError;
        EXPECT_EQ(e.exit, 0) << "exit error " << e.exitError;
        return e;
    }

    static inline Library* s_lib = nullptr;
    static inline Codec* s_codec = nullptr;
};

struct Size {
    int width, height;
    // Colour 4:2:0 only: the luminance blocks of an MCU that lie wholly outside the image.
    bool wholeBlocksOutside;
};
// 64 x 48 fills its MCUs; 333 x 217 cuts through blocks but fills every MCU with blocks that
// touch the image; 100 x 40 leaves a luminance block column and row wholly outside.
const Size kSizes[] = {{64, 48, false}, {333, 217, false}, {100, 40, true}};

TEST_F(JpegEncode, BaselineStreamsEqualLibjpegTurbo) {
    for (const int channels : {1, 3})
        for (const Size& size : kSizes)
            for (const int quality : {5, 50, 75, 95}) {
                SCOPED_TRACE(testing::Message() << channels << " channels " << size.width << "x" << size.height
                                                << " q" << quality);
                const Image im = Scene(size.width, size.height, channels, 7);
                const Encoded ours = Ok(im, With(channels == 3 ? "JPEG" : "JPEGG", quality));
                const std::vector<uint8_t> theirs = LibjpegEncode(im, quality);
                ASSERT_FALSE(theirs.empty());
                if (channels == 1 || !size.wholeBlocksOutside) {
                    EXPECT_TRUE(ours.bytes == theirs);
                    continue;
                }
                // libjpeg-turbo codes a block wholly outside the image as a flat copy of its
                // neighbour's DC; ours codes the edge-repeated samples. The headers are equal,
                // the entropy data differ, and the decoded images are the same.
                EXPECT_NE(ours.bytes, theirs);
                const auto a = Markers(ours.bytes), b = Markers(theirs);
                ASSERT_EQ(Codes(a), Codes(b));
                const size_t sos = a.back().offset > 0 ? a[a.size() - 2].offset : 0;
                EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.begin() + static_cast<ptrdiff_t>(sos),
                                       theirs.begin()));
                const Image da = LibjpegDecode(ours.bytes), db = LibjpegDecode(theirs);
                ASSERT_FALSE(da.pixels.empty());
                EXPECT_GE(Psnr(da, db), 40.0);
                EXPECT_TRUE(da.pixels == db.pixels);
            }
}

TEST_F(JpegEncode, ProgressiveStreamsEqualLibjpegSimpleProgression) {
    for (const int channels : {1, 3})
        for (const Size& size : kSizes)
            for (const int quality : {50, 75, 95}) {
                SCOPED_TRACE(testing::Message() << channels << " channels " << size.width << "x" << size.height
                                                << " q" << quality);
                const Image im = Scene(size.width, size.height, channels, 3);
                const Encoded ours = Ok(im, With(channels == 3 ? "PROG" : "PROGG", quality));
                const std::vector<uint8_t> theirs = LibjpegEncode(im, quality, true);
                ASSERT_FALSE(theirs.empty());
                const auto codes = Codes(Markers(ours.bytes));
                EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xDA), channels == 3 ? 10 : 6);
                if (channels == 1 || !size.wholeBlocksOutside) {
                    EXPECT_TRUE(ours.bytes == theirs);
                    continue;
                }
                const Image da = LibjpegDecode(ours.bytes), db = LibjpegDecode(theirs);
                ASSERT_FALSE(da.pixels.empty());
                EXPECT_TRUE(da.pixels == db.pixels);
            }
}

} // namespace
} // namespace jpegenc::test
