// Exact bytes of the TIFF and JPEG files the pipeline writes, and exact pixels of the JPEG data it
// decodes, on fixed pages: faster forms of the writers and the reader must keep every byte.
// The digests hold for Debian 12's libtiff 4.5.0 and libjpeg-turbo 2.1.5.

#include "Digest.h"
#include "LogCapture.h"
#include "Metrics.h"
#include "PixvoFilter.h"
#include "PixvoImage.h"
#include "file/FileIO.h"

#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h
#include <jpeglib.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pellix::test::Digest;
using pixvo::test::CaptureFuncs;
using namespace pixvo::test;

// Paper with a little noise, ruled lines, strokes of text and a dark band: every coder's paths matter.
struct Paper {
    int width, height;
    std::vector<unsigned char> grey;
};

Paper Draw(int width, int height, unsigned seed) {
    Paper paper{width, height, std::vector<unsigned char>(std::size_t(width) * height)};
    std::mt19937 random{seed};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 218 + int(random() % 11) - 5;
            const int band = y % 60;
            if (band == 30 || ((x / 7 + y / 11) % 23 == 0 && band > 34 && band < 56))
                v = 35 + int(random() % 40);
            if (y > height * 3 / 4 && y < height * 3 / 4 + 9 && x > width / 5)
                v = 20 + (x & 31);
            paper.grey[std::size_t(y) * width + x] = std::uint8_t(v);
        }
    return paper;
}

Img PageOf(const Paper& paper, int metric, int dpi) {
    Img img;
    img.createImg(paper.width, paper.height, metric, dpi, dpi);
    const int spp = Img::calcSpp(metric);
    for (int y = 0; y < paper.height; ++y) {
        unsigned char* line = img.line(y);
        const unsigned char* in = paper.grey.data() + std::size_t(y) * paper.width;
        if (Img::calcBps(metric) == 1) {
            std::memset(line, 0, std::size_t(img.linePitch()));
            const bool blackIsOne = Img::isWhiteZero(metric);
            for (int x = 0; x < paper.width; ++x)
                if ((in[x] < 128) == blackIsOne)
                    line[x / 8] |= std::uint8_t(0x80 >> (x % 8));
            continue;
        }
        for (int x = 0; x < paper.width; ++x) {
            const int v = in[x];
            unsigned char* out = line + std::size_t(x) * spp;
            if (spp == 1) {
                out[0] = std::uint8_t(v);
                continue;
            }
            const unsigned char r = std::uint8_t(v * 9 / 10), g = std::uint8_t(v * 19 / 20),
                                b = std::uint8_t(v < 128 ? v + 60 : v);
            const bool bgr = (metric & (1 << 23)) != 0;
            out[0] = bgr ? b : r;
            out[1] = g;
            out[2] = bgr ? r : b;
            if (spp == 4)
                out[3] = std::uint8_t(x ^ y);
        }
    }
    return img;
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

class PixvoOutputBytes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_cheque = new Paper(Draw(1700, 800, 17));
        s_odd = new Paper(Draw(333, 97, 5));
    }
    static void TearDownTestSuite() {
        delete s_cheque;
        delete s_odd;
        s_cheque = s_odd = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(PixvoT_initialize("test", "2.1", &CaptureFuncs()));
        dir = fs::temp_directory_path() / ("pixvo-digest-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        PixvoT_finalize();
        fs::remove_all(dir);
    }

    // One chain of one Filing step that takes the pages in turn, as a request does.
    static bool File(const std::vector<Img>& pages, const std::string& path, const std::string& option) {
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, path.c_str());
        std::strcpy(record.filing.option, option.c_str());
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        if (chain == nullptr)
            return false;
        bool ok = true;
        for (const Img& page : pages) {
            Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(page);
            ok = chain->page(&image) && ok;
            if (image != nullptr)
                image->release();
        }
        if (!ok)
            chain->abort();
        chain->release();
        return ok;
    }

    // One page through the file layer in strips of the given heights (the rest in the last one).
    static void WriteInStrips(const Img& page, const std::string& path, const std::string& option,
                              const std::vector<int>& heights) {
        FileIO* io = FileIO::newFileIO(path.c_str(), 0, 'w');
        const Json options{option};
        io->saveFileInfo(options);
        io->savePageInfo(page.getInfo(), options);
        int y = 0;
        for (std::size_t i = 0; i <= heights.size() && y < page.height(); ++i) {
            const int lines = i < heights.size() ? std::min(heights[i], page.height() - y) : page.height() - y;
            Img strip = page;
            ASSERT_TRUE(strip.setROI({0, y, page.width(), lines}));
            io->saveStrip(strip);
            y += lines;
        }
        io->savePageFooter();
        io->saveEnd();
        io->release();
    }

    static Paper* s_cheque;
    static Paper* s_odd;
    fs::path dir;
};

Paper* PixvoOutputBytes::s_cheque = nullptr;
Paper* PixvoOutputBytes::s_odd = nullptr;

TEST_F(PixvoOutputBytes, LibraryVersionsTheDigestsWereTakenWith) {
    EXPECT_NE(std::string(TIFFGetVersion()).find("Version 4.5.0"), std::string::npos) << TIFFGetVersion();
    EXPECT_EQ(LIBJPEG_TURBO_VERSION_NUMBER, 2001005);
}

TEST_F(PixvoOutputBytes, TiffFilesKeepTheirBytes) {
    struct Case {
        const char* name;
        std::vector<Img> pages;
        const char* option;
        std::uint64_t digest;
        std::size_t size;
    };
    const Paper& cheque = *s_cheque;
    const Paper& odd = *s_odd;
    const Case cases[] = {
        {"g4 cheque", {PageOf(cheque, kBin, 200)}, "{}", 0x726a773a90f55522, 2040},
        {"g4 black is zero", {PageOf(odd, kBinBlack, 300)}, "{}", 0x84eb1ffc061b9425, 266},
        {"g3", {PageOf(odd, kBin, 200)}, "{\"bincomp\":\"CCITTG3\"}", 0xf93353399fd27b6b, 582},
        {"1-bit uncompressed", {PageOf(odd, kBin, 200)}, "{\"bincomp\":\"NONE\"}", 0xd12d202095c325e9, 4248},
        {"jpeg rgb cheque", {PageOf(cheque, kRgb, 200)}, "{\"jpegcomp\":true}", 0xbe419650980008b1, 136338},
        {"jpeg rgb odd q90", {PageOf(odd, kRgb, 300)}, "{\"jpegcomp\":true,\"quality\":90}", 0xdef3e5680d83b550, 8720},
        {"jpeg grey cheque", {PageOf(cheque, kGrey, 200)}, "{\"jpegcomp\":true}", 0x1778745555442cb5, 135457},
        {"jpeg bgr", {PageOf(odd, kBgr, 200)}, "{\"jpegcomp\":true}", 0xc916999ae600aecc, 5301},
        {"rgb uncompressed", {PageOf(odd, kRgb, 200)}, "{}", 0x424cd5a392614b62, 97173},
        {"bgra uncompressed", {PageOf(odd, kBgra, 200)}, "{}", 0x8ac15f82267d7de6, 129512},
        {"grey uncompressed", {PageOf(odd, kGrey, 200)}, "{}", 0x063fa57c9b9aad57, 32517},
        {"three pages in one chain",
         {PageOf(cheque, kBin, 200), PageOf(odd, kRgb, 300), PageOf(odd, kGrey, 200)},
         "{\"multipage\":true,\"jpegcomp\":true}",
         0xc185f59b8684f265,
         12108},
        {"two g4 pages in one chain", {PageOf(cheque, kBin, 200), PageOf(odd, kBin, 300)}, "{\"multipage\":true}", 0x3a92e51b4687b813, 2274},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / "page.tif";
        fs::remove(path);
        ASSERT_TRUE(File(c.pages, path.string(), c.option)) << c.name;
        const std::vector<unsigned char> bytes = ReadBytes(path);
        EXPECT_EQ(Hex(Digest(bytes)), Hex(c.digest)) << c.name;
        EXPECT_EQ(bytes.size(), c.size) << c.name;
    }
}

TEST_F(PixvoOutputBytes, AppendedTiffPagesKeepTheirBytes) {
    // Three chains append to one file: each goes to a copy that replaces the file.
    const fs::path path = dir / "multi.tif";
    const std::string option = "{\"multipage\":true,\"jpegcomp\":true}";
    ASSERT_TRUE(File({PageOf(*s_cheque, kBin, 200)}, path.string(), option));
    ASSERT_TRUE(File({PageOf(*s_odd, kRgb, 300)}, path.string(), option));
    ASSERT_TRUE(File({PageOf(*s_odd, kBinBlack, 200), PageOf(*s_odd, kGrey, 200)}, path.string(), option));
    const std::vector<unsigned char> bytes = ReadBytes(path);
    EXPECT_EQ(Hex(Digest(bytes)), Hex(0x7c6d2f9fe1bc473b));
    EXPECT_EQ(bytes.size(), 12366u);
}

TEST_F(PixvoOutputBytes, StripsOfAnyHeightsWriteTheSameFile) {
    struct Case {
        int metric;
        const char* option;
    } cases[] = {{kBin, "{}"}, {kRgb, "{\"jpegcomp\":true}"}, {kBgr, "{\"jpegcomp\":true}"}, {kGrey, "{}"}};
    for (const Case& c : cases) {
        const Img page = PageOf(*s_odd, c.metric, 200);
        const fs::path whole = dir / "whole.tif", pieces = dir / "pieces.tif";
        WriteInStrips(page, whole.string(), c.option, {});
        WriteInStrips(page, pieces.string(), c.option, {1, 7, 16, 0, 33});
        EXPECT_EQ(ReadBytes(whole), ReadBytes(pieces)) << c.option;
    }
}

TEST_F(PixvoOutputBytes, JpegFilesKeepTheirBytes) {
    struct Case {
        const char* name;
        Img page;
        const char* option;
        std::uint64_t digest;
        std::size_t size;
    } cases[] = {
        {"rgb cheque q75", PageOf(*s_cheque, kRgb, 200), "{\"quality\":75}", 0x6acf8bd917ad711f, 136088},
        {"grey odd q40", PageOf(*s_odd, kGrey, 300), "{\"quality\":40}", 0xb1abba45c7e00e8e, 2904},
        {"bitonal as grey", PageOf(*s_odd, kBin, 200), "{}", 0xa1d6d5430a5bb399, 3795},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / "page.jpg";
        ASSERT_TRUE(File({c.page}, path.string(), c.option)) << c.name;
        const std::vector<unsigned char> bytes = ReadBytes(path);
        EXPECT_EQ(Hex(Digest(bytes)), Hex(c.digest)) << c.name;
        EXPECT_EQ(bytes.size(), c.size) << c.name;
    }
}

// JPEG data made apart, decoded by the in-memory image and by the file reader in strips.
TEST_F(PixvoOutputBytes, DecodedJpegPixelsKeepTheirBytes) {
    struct Case {
        const char* name;
        const Paper* paper;
        int samp, flags;
        bool grey;
        std::uint64_t digest;
    } cases[] = {
        {"cheque 4:2:0", s_cheque, TJSAMP_420, 0, false, 0x2cd0e81093fde50d},
        {"odd 4:2:0", s_odd, TJSAMP_420, 0, false, 0xb190135d8ec7433c},
        {"odd 4:2:2", s_odd, TJSAMP_422, 0, false, 0xdbf6b93d8263b9af},
        {"odd 4:4:4 progressive", s_odd, TJSAMP_444, TJFLAG_PROGRESSIVE, false, 0x81ee5c0af5157390},
        {"odd grey", s_odd, TJSAMP_GRAY, 0, true, 0x64f7c211dbf10283},
    };
    tjhandle compressor = tjInitCompress();
    for (const Case& c : cases) {
        const Img page = PageOf(*c.paper, c.grey ? kGrey : kRgb, 200);
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(compressor, page.data(), page.width(), page.linePitch(), page.height(),
                              c.grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size, c.samp, 75, c.flags),
                  0);
        Pixvo_Image* image = PixvoT_newImageWithData(jpeg, 1, 1, 1, size, 1, 1, 100);
        ASSERT_NE(image, nullptr) << c.name;
        const std::size_t bytes = std::size_t(image->getHeight()) * std::size_t(image->getSync());
        const std::uint64_t digest = Digest(static_cast<const std::uint8_t*>(image->getData()), bytes);
        EXPECT_EQ(Hex(digest), Hex(c.digest)) << c.name;
        image->release();
        // The file reader, in strips, gives the same pixels.
        const fs::path path = dir / "apart.jpg";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
        }
        FileIO* io = FileIO::newFileIO(path.string().c_str(), 0, 'r');
        io->loadPageInfo(Json());
        std::vector<unsigned char> pixels;
        for (int y = 0, step = 1; y < page.height(); y += step, step = step * 3 + 1) {
            const int lines = std::min(step, page.height() - y);
            const Img strip = io->loadStrip(lines);
            for (int i = 0; i < lines; ++i)
                pixels.insert(pixels.end(), strip.line(i), strip.line(i) + strip.linePitch());
        }
        io->loadEnd();
        io->release();
        EXPECT_EQ(Hex(Digest(pixels)), Hex(c.digest)) << c.name << " read from a file";
        tjFree(jpeg);
    }
    tjDestroy(compressor);
}

} // namespace
