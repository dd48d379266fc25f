// The measurements of an image record and both binarisation variants, against plain loops over the
// pixels that the files were made from.

#include "Binarization/ImageBinarization.h"
#include "BitonalOracles.h"
#include "ImageTests/ImageInfo.h"
#include "ImageTests/TornEdges.h"
#include "IqaImages.h"
#include "Support/IniFile.h"
#include "SynthCheck.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <random>

using namespace iqa::test;

namespace {

uint32_t Below(std::mt19937 &random, uint32_t limit) {
    return limit == 0 ? 0 : random() % limit;
}

int64_t Margin(int64_t dpi, int32_t hundredths) {
    const double m = double(dpi) * double(float(hundredths) / 100.0f) + 0.5;
    return m > 0 ? int64_t(m) : 0;
}

class IqaMeasurements : public pellix::test::TempHomeTest {
protected:
    std::unique_ptr<ImageInfo> Record(IQAColorTypes colour, const Bytes &bytes, RasterImage &decoder) {
        auto record = std::make_unique<ImageInfo>();
        record->SetImageType(IQAFront, colour, DeliveredImage);
        record->UseImageCtrl(&decoder);
        EXPECT_TRUE(record->UseImage(bytes.data(), int64_t(bytes.size()), 0, -1));
        return record;
    }
    static Bytes G4(const Raster &r, float dpi) {
        TiffPage page{r};
        page.xres = page.yres = dpi;
        return MakeTiff({page});
    }
    static Bytes GreyTiff(const Raster &r, float dpi = 200) {
        TiffPage page{r};
        page.bits = 8;
        page.compression = COMPRESSION_NONE;
        page.photometric = PHOTOMETRIC_MINISBLACK;
        page.xres = page.yres = dpi;
        return MakeTiff({page});
    }
};

TEST_F(IqaMeasurements, EveryBitonalMeasurementEqualsLoopsOverThePixelsOfRandomBitmaps) {
    std::mt19937 random(20231);
    const float resolutions[] = {100, 200, 300};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("bitmap " + std::to_string(round));
        const Raster r = RandomBitonal(random);
        const int64_t W = r.width, H = r.height;
        const float dpi = resolutions[round % 3];
        RasterImage decoder;
        auto record = Record(IQABitonal, G4(r, dpi), decoder);
        ASSERT_TRUE(record->GetHorizontalPixelCounts(-1));
        for (int64_t y = 0; y < H; ++y)
            ASSERT_EQ(record->RowCounts()[size_t(H - 1 - y)], OracleBlack(r, 0, W, y, y + 1)) << "row " << y;

        const Frames f = OracleFrames(r);
        EXPECT_EQ(record->GetFramePixelsTop(), f.top);
        EXPECT_EQ(record->GetFramePixelsBottom(), f.bottom);
        if (f.leftRuns.empty()) {
            EXPECT_EQ(record->GetFramePixelsLeft(), 0);
            EXPECT_EQ(record->GetFramePixelsRight(), 0);
            EXPECT_EQ(record->GetFramePixelsArrayLeft(), nullptr);
        } else {
            EXPECT_EQ(record->GetFramePixelsLeft(), f.left);
            EXPECT_EQ(record->GetFramePixelsRight(), f.right);
            ASSERT_NE(record->GetFramePixelsArrayLeft(), nullptr);
            ASSERT_NE(record->GetFramePixelsArrayRight(), nullptr);
            EXPECT_EQ(std::vector<int32_t>(record->GetFramePixelsArrayLeft(),
                                           record->GetFramePixelsArrayLeft() + H),
                      f.leftRuns);
            EXPECT_EQ(std::vector<int32_t>(record->GetFramePixelsArrayRight(),
                                           record->GetFramePixelsArrayRight() + H),
                      f.rightRuns);
        }
        const int32_t *top = record->GetFramePixelsArrayTop();
        const int32_t *bottom = record->GetFramePixelsArrayBottom();
        ASSERT_NE(top, nullptr);
        ASSERT_NE(bottom, nullptr);
        EXPECT_EQ(std::vector<int32_t>(top, top + W), f.topDepths);
        EXPECT_EQ(std::vector<int32_t>(bottom, bottom + W), f.bottomDepths);

        for (int32_t h : {-5, 0, 3, 10, 25, 60, 150, 100000}) {
            SCOPED_TRACE("margin " + std::to_string(h));
            const int64_t m = Margin(int64_t(dpi), h);
            const bool empty = W - 2 * m <= 0 || H - 2 * m <= 0;
            EXPECT_EQ(record->GetPixelCount(h), empty ? 0 : (W - 2 * m) * (H - 2 * m));
            EXPECT_EQ(record->GetBlackPixelCount(h), empty ? 0 : OracleBlack(r, m, W - m, m, H - m));
            const bool bands = h > 0 && m < H - m;
            EXPECT_EQ(record->GetBlackLeftBoundaryPixelCount(h), bands ? OracleBlack(r, 0, m, m, H - m) : 0);
            EXPECT_EQ(record->GetBlackRightBoundaryPixelCount(h),
                      bands ? OracleBlack(r, W - m, W, m, H - m) : 0);
            for (SpotTypes type : {FSTCSpot, FederalReserveSpot}) {
                int32_t average = -1;
                EXPECT_TRUE(record->GetAvgSpotCount(h, average, type));
                const int32_t expected = empty ? 0
                                               : int32_t(float(OracleSpots(r, m, type)) * 200.0f * 200.0f /
                                                             float((H - 2 * m) * (W - 2 * m)) +
                                                         0.5);
                EXPECT_EQ(average, expected) << "spot type " << type;
            }
        }
    }
}

// A plain histogram walk: the average of `percent` of the darkest or lightest pixels.
int64_t OracleAverage(const Raster &r, int64_t m, GrayLevels level, int32_t percent) {
    const int64_t W = r.width, H = r.height;
    if (W - 2 * m <= 0 || H - 2 * m <= 0)
        return 0;
    std::array<int64_t, 256> bins{};
    for (int64_t y = m; y < H - m; ++y)
        for (int64_t x = m; x < W - m; ++x)
            ++bins[r.At(uint32_t(x), uint32_t(y))];
    const auto wanted = int64_t(float(percent) / 100.0f * float((W - 2 * m) * (H - 2 * m)));
    int64_t counted = 0, sum = 0;
    for (int i = 0; i < 256 && counted < wanted; ++i) {
        const int value = level == BlackestPixels ? i : 255 - i;
        if (level == WhitestPixels && value < 1)
            break;
        const int64_t take = std::min(bins[size_t(value)], wanted - counted);
        sum += take * value;
        counted += take;
    }
    return sum == 0 || wanted <= 0 ? 0 : int64_t(float(sum) / float(wanted) + 0.5);
}

Raster RandomGrey(std::mt19937 &random, uint32_t minSide = 1) {
    const uint32_t width = minSide + Below(random, 300 - minSide),
                   height = minSide + Below(random, 300 - minSide);
    Raster r{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
    const int base = 60 + int(Below(random, 190));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            r.pixels[size_t(y) * width + x] = uint8_t(std::clamp(base + int(Below(random, 41)) - 20, 0, 255));
    for (uint32_t i = Below(random, 30); i > 0; --i) {
        const uint32_t x = Below(random, width), y = Below(random, height);
        const uint32_t w = 1 + Below(random, 60), h = 1 + Below(random, 60);
        const uint8_t level = uint8_t(Below(random, 256));
        for (uint32_t yy = y; yy < std::min(y + h, height); ++yy)
            for (uint32_t xx = x; xx < std::min(x + w, width); ++xx)
                r.pixels[size_t(yy) * width + xx] = level;
    }
    return r;
}

TEST_F(IqaMeasurements, GreyAveragesEqualLoopsOverThePixelsAndEachPercentageKeepsItsOwnValue) {
    std::mt19937 random(77);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("image " + std::to_string(round));
        const Raster r = RandomGrey(random);
        RasterImage decoder;
        auto record = Record(IQAGrayscale, GreyTiff(r), decoder);
        for (int32_t h : {0, 10, 25, 100000})
            for (int32_t percent : {1, 5, 50, 100, 150})
                for (GrayLevels level : {BlackestPixels, WhitestPixels})
                    ASSERT_EQ(record->GetBlackestOrWhitestPixelsAvg(h, level, percent),
                              OracleAverage(r, Margin(200, h), level, percent))
                        << "margin " << h << " percent " << percent << " level " << level;
    }
}

TEST_F(IqaMeasurements, TheEdgeCasesOfTheMeasurements) {
    {
        Raster r{1700, 800, 1, std::vector<uint8_t>(1700 * 800, 0)};
        RasterImage decoder;
        auto record = Record(IQABitonal, G4(r, 200), decoder);
        EXPECT_EQ(record->GetPixelCount(25), 1120000);
    }
    // 1000 pixels at 0 and the rest at 200: 1 % is all black, 2 % half and half.
    {
        Raster r{500, 200, 1, std::vector<uint8_t>(500 * 200, 200)};
        std::fill(r.pixels.begin(), r.pixels.begin() + 1000, 0);
        RasterImage decoder;
        auto record = Record(IQAGrayscale, GreyTiff(r), decoder);
        EXPECT_EQ(record->GetBlackestOrWhitestPixelsAvg(0, BlackestPixels, 1), 0);
        EXPECT_EQ(record->GetBlackestOrWhitestPixelsAvg(0, BlackestPixels, 2), 100);
        EXPECT_EQ(record->GetBlackestOrWhitestPixelsAvg(0, WhitestPixels, 1), 200);
    }
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> pixels;
        int32_t fstc, reserve;
    };
    std::vector<std::pair<int, int>> ell;
    // Two arms of 13 sharing the corner.
    for (int i = 0; i < 13; ++i)
        ell.emplace_back(0, i);
    for (int i = 1; i < 13; ++i)
        ell.emplace_back(i, 12);
    ASSERT_EQ(ell.size(), 25u);
    std::vector<std::pair<int, int>> blot19, blot20;
    for (int i = 0; i < 20; ++i) {
        if (i < 19)
            blot19.emplace_back(i % 10, i / 10);
        blot20.emplace_back(i % 10, i / 10);
    }
    const Case cases[] = {
        {"2 x 2", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 1, 1},
        {"L of 25", ell, 0, 0},
        {"diagonal of 3", {{0, 0}, {1, 1}, {2, 2}}, 1, 1},
        {"3 x 3", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, 1, 1},
        {"4 x 1", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0, 1},
        {"blot of 19", blot19, 0, 1},
        {"blot of 20", blot20, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One spot in an inner rectangle of 200 x 200 pixels counts as an average of 1.
        Raster r{300, 300, 1, std::vector<uint8_t>(300 * 300, 0)};
        for (auto [x, y] : c.pixels)
            r.pixels[size_t(120 + y) * 300 + size_t(120 + x)] = 1;
        RasterImage decoder;
        auto record = Record(IQABitonal, G4(r, 200), decoder);
        int32_t average = -1;
        record->GetAvgSpotCount(25, average, FSTCSpot);
        EXPECT_EQ(average, c.fstc);
        record->GetAvgSpotCount(25, average, FederalReserveSpot);
        EXPECT_EQ(average, c.reserve);
    }
}

TEST_F(IqaMeasurements, ThePixelRecordsHoldEveryPixelFromTheTopWithItsColour) {
    std::mt19937 random(515);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("bitmap " + std::to_string(round));
        const Raster r = RandomBitonal(random);
        RasterImage decoder;
        auto record = Record(IQABitonal, G4(r, 200), decoder);
        ImageInfo::pixelInfo *records = nullptr;
        record->ConvertImageToArray(records);
        ASSERT_NE(records, nullptr);
        const std::unique_ptr<ImageInfo::pixelInfo[]> owned(records);
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) {
                const ImageInfo::pixelInfo &p = records[size_t(y) * r.width + x];
                ASSERT_EQ(p.value != 0, r.At(x, y) != 0) << x << "," << y;
                ASSERT_EQ(p.state, 0);
                ASSERT_EQ(p.x, int32_t(x));
                ASSERT_EQ(p.y, int32_t(y));
            }
    }
    // Only a bitonal image has them.
    RasterImage decoder;
    auto grey = Record(IQAGrayscale, GreyTiff(Raster{30, 20, 1, std::vector<uint8_t>(600, 90)}), decoder);
    ImageInfo::pixelInfo *records = nullptr;
    grey->ConvertImageToArray(records);
    EXPECT_EQ(records, nullptr);
    ImageInfo empty;
    empty.ConvertImageToArray(records);
    EXPECT_EQ(records, nullptr);
}

// Binarisation -----------------------------------------------------------------------------------

Raster OracleBinarise(const Raster &grey, const int32_t *thresholds, bool speed) {
    const int64_t W = grey.width, H = grey.height;
    Raster out{grey.width, grey.height, 1, std::vector<uint8_t>(grey.pixels.size(), 0)};
    if (speed && (W < 25 || H < 25))
        return out;
    // Summed-area table for the window sums.
    std::vector<int64_t> area(size_t((W + 1) * (H + 1)), 0);
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x)
            area[size_t((y + 1) * (W + 1) + x + 1)] =
                grey.At(uint32_t(x), uint32_t(y)) + area[size_t(y * (W + 1) + x + 1)] +
                area[size_t((y + 1) * (W + 1) + x)] - area[size_t(y * (W + 1) + x)];
    auto sum = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return area[size_t(y1 * (W + 1) + x1)] - area[size_t(y0 * (W + 1) + x1)] -
               area[size_t(y1 * (W + 1) + x0)] + area[size_t(y0 * (W + 1) + x0)];
    };
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            int64_t average;
            if (speed) {
                const int64_t cx = std::clamp<int64_t>(x, 12, W - 13),
                              cy = std::clamp<int64_t>(y, 12, H - 13);
                average = sum(cx - 12, cy - 12, cx + 13, cy + 13) / 625;
            } else {
                const int64_t x0 = std::max<int64_t>(x - 12, 0), x1 = std::min<int64_t>(x + 13, W);
                const int64_t y0 = std::max<int64_t>(y - 12, 0), y1 = std::min<int64_t>(y + 13, H);
                average = sum(x0, y0, x1, y1) / ((x1 - x0) * (y1 - y0));
            }
            out.pixels[size_t(y * W + x)] = grey.At(uint32_t(x), uint32_t(y)) <= thresholds[average] ? 1 : 0;
        }
    return out;
}

class IqaBinarisation : public IqaMeasurements {
protected:
    // The engine's output for `grey` as a raster, 1 for black.
    Raster Binarise(ImageBinarization &engine, const Raster &grey) {
        RasterImage source, target;
        const Bytes tiff = GreyTiff(grey);
        EXPECT_TRUE(source.Decode(tiff.data(), tiff.size(), RasterImage::FormatTIF));
        EXPECT_TRUE(target.Create(grey.width, grey.height, 1, RasterImage::FormatTIF));
        engine.StartConversion(&source, &target);
        Raster out{grey.width, grey.height, 1, std::vector<uint8_t>(grey.pixels.size())};
        for (uint32_t y = 0; y < grey.height; ++y)
            for (uint32_t x = 0; x < grey.width; ++x)
                out.pixels[size_t(y) * grey.width + x] = (target.RowFromTop(y)[x / 8] >> (7 - x % 8)) & 1;
        return out;
    }
    static std::vector<int32_t> BuiltIn() {
        std::vector<int32_t> table(256);
        for (int a = 0; a < 256; ++a)
            table[size_t(a)] = std::max(55, int(0.85 * a + 0.5));
        return table;
    }
    void WriteThresholds(const std::filesystem::path &path, int keys, int offset) {
        std::string text = "[Thresholds]\n";
        for (int a = 0; a < keys; ++a)
            text += "AvgValue " + std::to_string(a) + "=" + std::to_string(a + offset) + "\n";
        pellix::test::WriteFile(path, text);
    }
};

TEST_F(IqaBinarisation, BothVariantsEqualTheWindowAveragesOfRandomImages) {
    std::mt19937 random(4242);
    const std::vector<int32_t> table = BuiltIn();
    ASSERT_EQ(table[66], 56);
    ASSERT_EQ(table[128], 109);
    ASSERT_EQ(table[255], 217);
    ImageBinarization speed(nullptr), clipped(nullptr);
    pellix::test::WriteFile(home() / "quality.ini", "[IQA.Binarization]\nOptimized for=Quality\n");
    IniFile quality;
    // The clipped variant is chosen by any other text than "Speed".
    quality.SetFileName((home() / "quality.ini").c_str());
    clipped.UseOptionFile(&quality);
    clipped.ReloadOptions((home() / "quality.ini").c_str());
    ASSERT_EQ(clipped.GetVariant(), ImageBinarization::Clipped);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("image " + std::to_string(round));
        const Raster grey = RandomGrey(random, 20);
        ASSERT_EQ(Binarise(speed, grey).pixels, OracleBinarise(grey, table.data(), true).pixels);
        ASSERT_EQ(Binarise(clipped, grey).pixels, OracleBinarise(grey, table.data(), false).pixels);
    }
    // Wider than the caches at first: they grow and stay so.
    Raster wide{4000, 30, 1, std::vector<uint8_t>(4000 * 30, 200)};
    for (uint32_t x = 0; x < 4000; x += 7)
        wide.pixels[15 * 4000 + x] = 90;
    EXPECT_EQ(Binarise(speed, wide).pixels, OracleBinarise(wide, table.data(), true).pixels);
    EXPECT_EQ(speed.GetCapacity(), 4000);
}

TEST_F(IqaBinarisation, BothVariantsEqualTheWindowAveragesAtTheSizesAroundOneWindow) {
    // One window high or wide, one pixel less or more, and the widths at byte and word ends.
    std::mt19937 random(77);
    const std::vector<int32_t> table = BuiltIn();
    ImageBinarization speed(nullptr), clipped(nullptr);
    pellix::test::WriteFile(home() / "quality.ini", "[IQA.Binarization]\nOptimized for=Quality\n");
    IniFile quality;
    quality.SetFileName((home() / "quality.ini").c_str());
    clipped.UseOptionFile(&quality);
    clipped.ReloadOptions((home() / "quality.ini").c_str());
    for (const uint32_t width : {1u, 8u, 24u, 25u, 26u, 32u, 33u})
        for (const uint32_t height : {1u, 24u, 25u, 26u, 40u}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            Raster grey{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
            for (uint8_t &pixel : grey.pixels)
                pixel = uint8_t(Below(random, 256));
            EXPECT_EQ(Binarise(speed, grey).pixels, OracleBinarise(grey, table.data(), true).pixels);
            EXPECT_EQ(Binarise(clipped, grey).pixels, OracleBinarise(grey, table.data(), false).pixels);
        }
}

TEST_F(IqaBinarisation, AThresholdFileOfAll256KeysIsUsedAndOneOf255IsNot) {
    std::mt19937 random(99);
    const Raster grey = RandomGrey(random, 40);
    ImageBinarization engine(nullptr);
    QDR::CString key;
    WriteThresholds(home() / "full.ini", 256, -30);
    ASSERT_TRUE(engine.ReadThresholdFile((home() / "full.ini").c_str(), key));
    EXPECT_FALSE(engine.UsesBuiltInThresholds());
    std::vector<int32_t> loaded(256);
    for (int a = 0; a < 256; ++a)
        loaded[size_t(a)] = a - 30;
    EXPECT_EQ(Binarise(engine, grey).pixels, OracleBinarise(grey, loaded.data(), true).pixels);

    WriteThresholds(home() / "short.ini", 255, -30);
    EXPECT_FALSE(engine.ReadThresholdFile((home() / "short.ini").c_str(), key));
    EXPECT_TRUE(engine.UsesBuiltInThresholds());
    EXPECT_EQ(Binarise(engine, grey).pixels, OracleBinarise(grey, BuiltIn().data(), true).pixels);
}

TEST_F(IqaBinarisation, AThresholdFileWithoutADriveIsNamedAfterTheOptionsPathUpToItsLastBackslash) {
    // File names are relative to the working folder, and a backslash is a plain name character.
    struct WorkIn {
        std::filesystem::path before = std::filesystem::current_path();
        explicit WorkIn(const std::filesystem::path &folder) { std::filesystem::current_path(folder); }
        ~WorkIn() { std::filesystem::current_path(before); }
    } work(home());
    struct Case {
        const char *value, *optionsPath, *file;
    };
    const Case cases[] = {
        {"thresholds.ini", "options.ini", "thresholds.ini"},
        {"thresholds.ini", "Q\\IQA\\options.ini", "Q\\IQA\\thresholds.ini"},
        {"C:\\Tables\\thresholds.ini", "Q\\IQA\\options.ini", "C:\\Tables\\thresholds.ini"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        WriteThresholds(home() / c.file, 256, -30);
        pellix::test::WriteFile(home() / "opts.ini", std::string("[IQA.General]\nThreshold=") + c.value + "\n");
        IniFile options;
        options.SetFileName((home() / "opts.ini").c_str());
        ImageBinarization engine(nullptr);
        engine.UseOptionFile(&options);
        engine.ReloadOptions(c.optionsPath);
        ASSERT_FALSE(engine.UsesBuiltInThresholds());
        EXPECT_EQ(engine.Thresholds()[100], 70);
        // Without the file the built-in table is back, without a word.
        std::filesystem::remove(home() / c.file);
        engine.ReloadOptions(c.optionsPath);
        EXPECT_TRUE(engine.UsesBuiltInThresholds());
    }
}

TEST_F(IqaBinarisation, TheEdgeCasesOfBinarisation) {
    ImageBinarization speed(nullptr);
    const Raster white{40, 40, 1, std::vector<uint8_t>(1600, 255)},
        black{40, 40, 1, std::vector<uint8_t>(1600, 0)};
    EXPECT_EQ(Binarise(speed, white).pixels, std::vector<uint8_t>(1600, 0));
    EXPECT_EQ(Binarise(speed, black).pixels, std::vector<uint8_t>(1600, 1));
    // A stroke of 100 on white is black; a flat 150 is white and its details of 120 black.
    Raster page{100, 100, 1, std::vector<uint8_t>(10000, 255)};
    for (uint32_t x = 10; x < 90; ++x)
        page.pixels[50 * 100 + x] = 100;
    EXPECT_EQ(Binarise(speed, page).At(50, 50), 1);
    EXPECT_EQ(Binarise(speed, page).At(50, 20), 0);
    Raster flat{100, 100, 1, std::vector<uint8_t>(10000, 150)};
    flat.pixels[50 * 100 + 50] = 120;
    const Raster flatOut = Binarise(speed, flat);
    EXPECT_EQ(flatOut.At(50, 50), 1);
    EXPECT_EQ(std::count(flatOut.pixels.begin(), flatOut.pixels.end(), 1), 1);
    // 24 rows: the Speed variant leaves it white, the clipped one binarises it.
    const Raster low{60, 24, 1, std::vector<uint8_t>(60 * 24, 0)};
    EXPECT_EQ(Binarise(speed, low).pixels, std::vector<uint8_t>(60 * 24, 0));
    pellix::test::WriteFile(home() / "q.ini", "[IQA.Binarization]\nOptimized for=speed\n");
    IniFile options;
    options.SetFileName((home() / "q.ini").c_str());
    speed.UseOptionFile(&options);
    speed.ReloadOptions((home() / "q.ini").c_str());
    EXPECT_EQ(speed.GetVariant(), ImageBinarization::Speed);
    pellix::test::WriteFile(home() / "q.ini", "[IQA.Binarization]\nOptimized for=Quality\n");
    options.SetFileName((home() / "q.ini").c_str());
    speed.ReloadOptions((home() / "q.ini").c_str());
    EXPECT_EQ(Binarise(speed, low).pixels, std::vector<uint8_t>(60 * 24, 1));
}

// Torn edges with a skew near a quarter turn --------------------------------------------------------

// The torn edges test told a skew angle of its own choosing, as no document can make the skew
// test report.
class TornEdgesAtAngle : public TornEdges {
public:
    explicit TornEdgesAtAngle(int64_t hundredths) : m_Angle(hundredths) {}

protected:
    void GetSkewAngle(int64_t &angle, bool &tenths) override {
        angle = m_Angle;
        tenths = false;
    }

private:
    int64_t m_Angle;
};

TEST_F(IqaMeasurements, TornEdgesEndsAtAnAngleOf89Degrees) {
    pellix::test::WriteFile(
        home() / "options.ini",
        "[Check.TornEdges]\nLeft Minimum Width=0\nRight Minimum Width=0\nTop Minimum Width=0\n"
        "Bottom Minimum Width=0\nLeft Minimum Height=0\nRight Minimum Height=0\n"
        "Top Minimum Height=0\nBottom Minimum Height=0\n");
    IniFile options;
    options.SetFileName((home() / "options.ini").c_str());
    bool exists = true;
    SynthCheck check;
    check.bites = {{Edge::Left, 300, 100, 40}};
    check.cuts = {{CornerOf::TopLeft, 60, 60}};
    for (int64_t angle : {8900, -8900, 9000, -17900}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        RasterImage decoder;
        auto record = Record(IQABitonal, SynthG4(check), decoder);
        TornEdgesAtAngle test(angle);
        // Every test's constructor forgets the shared options file.
        IQATestBaseClass::UseOptionFile(&options, &exists);
        test.UseImageInfoObject(record.get());
        test.SetDocumentType("Check");
        ASSERT_TRUE(test.ReadOptionsFromFile());
        ASSERT_TRUE(test.ExecuteTest());
        int64_t outcome = 0;
        ASSERT_TRUE(test.GetTestResultValue(1, outcome));
        EXPECT_TRUE(outcome == 1 || outcome == 2) << outcome;
    }
    IQATestBaseClass::UseOptionFile(nullptr, nullptr);
}

} // namespace
