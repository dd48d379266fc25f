// The analysis of stored items on one thread while a colour JPEG is encoded on another, and the
// library's status array read while it is written.
#include "IqaSupport.h"

#include "ImageFiles.h"

#include <atomic>
#include <fcntl.h>
#include <thread>

namespace brenmar::iqatest {
namespace {

TEST(IqaThreadTest, AnalysisBesideJpegEncoding) {
    brm::test::ResetLibraryState();
    MarkScannerReady();
    TempDir dir;
    Scene s = Scene::Check(200);
    s.FoldTopLeft(60);
    s.Rect(0, 300, 1200, 302, kInk);
    const std::string item = dir.File("item.tif");
    WriteG4(item, 1200, 550, 200, 200, s.Bitonal());

    // A colour front of 600 by 275 pixels.
    const int w = 600, h = 275;
    Bytes colour(8 + size_t(w) * h * 3);
    *reinterpret_cast<brm::tiff::KeldImageHead*>(colour.data()) = {int16_t(w), int16_t(h), 24, 100};
    for (size_t i = 8; i < colour.size(); ++i)
        colour[i] = uint8_t(i * 7);

    std::atomic<bool> failed{false};
    std::thread analysis([&] {
        char empty[] = "";
        for (int k = 0; k < 6; ++k) {
            if (IQAStatusStart(item.c_str(), 1, 0, nullptr, 0x80 | 0x100 | 0x8, 100, 0, 25, empty, empty, empty, 0, 0,
                               0, 0) != (0x80 | 0x100))
                failed = true;
            if (GetIQAStatus(8) != 300)
                failed = true;
        }
    });
    std::thread encoder([&] {
        for (int k = 0; k < 6; ++k) {
            const std::string out = dir.File("front" + std::to_string(k) + ".jpg");
            const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
            if (fd < 0 || funcCompressImageGray(fd, 1, reinterpret_cast<KELDMemImage*>(colour.data())) < 0)
                failed = true;
            ::close(fd);
        }
    });
    std::thread reader([&] {
        for (int k = 0; k < 200; ++k)
            if (const int v = GetIQAStatus(4); v != 0 && v != 30)
                failed = true;
    });
    analysis.join();
    encoder.join();
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(GetIQAStatus(4), 30);
}

} // namespace
} // namespace brenmar::iqatest
