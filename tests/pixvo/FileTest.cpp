// Image files written by the pipeline, read back by the libraries, and files made apart read by
// the pipeline's readers.

#include "LogCapture.h"
#include "Metrics.h"
#include "PixvoFilter.h"
#include "PixvoImage.h"
#include "file/FileIO.h"
#include "util/Jpeg.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <malloc.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

using namespace pixvo::test;

// A page with a little structure: bars, a gradient and noise, the same for every run.
Img MakePage(int width, int height, int metric, int dpi = 200) {
    Img img;
    img.createImg(width, height, metric, dpi, dpi);
    std::mt19937 random(width * 31 + height);
    const int pitch = img.linePitch();
    for (int y = 0; y < height; ++y) {
        unsigned char* line = img.line(y);
        for (int i = 0; i < pitch; ++i)
            line[i] = std::uint8_t(((i * 7 + y * 3) & 0xF0) ^ (random() & 0x0F) ^ ((y / 5) % 2 ? 0xFF : 0));
    }
    return img;
}

// The bytes of the visible pixels of each line (bits after the width cleared).
std::vector<unsigned char> Pixels(const Img& img) {
    const std::size_t bytes = std::size_t(Img::calcMinSync(img.width(), img.metric()));
    const int bits = img.width() * Img::calcBps(img.metric()) * Img::calcSpp(img.metric());
    std::vector<unsigned char> out;
    for (int y = 0; y < img.height(); ++y) {
        out.insert(out.end(), img.line(y), img.line(y) + bytes);
        if (bits % 8 != 0)
            out.back() &= std::uint8_t(0xFF << (8 - bits % 8));
    }
    return out;
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class PixvoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PixvoT_initialize("test", "2.1", &CaptureFuncs()));
        dir = fs::temp_directory_path() / ("pixvo-files-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        TakeLines();
    }
    void TearDown() override {
        PixvoT_finalize();
        fs::remove_all(dir);
    }

    // Files one page through a chain of one Filing step, as a request does.
    bool File(const Img& page, const std::string& path, const std::string& option = "", int format = 0) {
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, path.c_str());
        record.filing.fileformat = format;
        std::strcpy(record.filing.option, option.c_str());
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        if (chain == nullptr)
            return false;
        Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(page);
        const bool ok = chain->page(&image);
        if (!ok)
            chain->abort();
        chain->release();
        if (image != nullptr)
            image->release();
        return ok;
    }

    // Reads a file's first page through the pipeline's reader.
    static Img Load(const std::string& path) {
        FileIO* io = FileIO::newFileIO(path.c_str(), 0, 'r');
        Img img;
        try {
            img = io->load(Json());
        } catch (...) {
            io->release();
            throw;
        }
        io->release();
        return img;
    }

    fs::path dir;
};

// --- written by the pipeline, read by the libraries ---

TEST_F(PixvoFiles, BitonalTiffIsGroup4MinIsWhiteAt200DpiAndReadsBackEqual) {
    const Img page = MakePage(1700, 80, kBin);
    const std::string path = (dir / "check.tif").string();
    ASSERT_TRUE(File(page, path));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t compression = 0, photometric = 9, unit = 0;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(xres, 200.0f);
    EXPECT_EQ(yres, 200.0f);
    EXPECT_EQ(unit, RESUNIT_INCH);
    Img back;
    back.createImg(1700, 80, kBin);
    for (int y = 0; y < 80; ++y)
        ASSERT_EQ(TIFFReadScanline(tif, back.line(y), std::uint32_t(y), 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(Pixels(back), Pixels(page));
    // The command-line reader says the same.
    const std::string report = (dir / "tiffinfo.txt").string();
    ASSERT_EQ(std::system(("tiffinfo " + path + " > " + report + " 2>&1").c_str()), 0);
    const std::vector<unsigned char> reportBytes = ReadBytes(report);
    const std::string text(reportBytes.begin(), reportBytes.end());
    EXPECT_NE(text.find("CCITT Group 4"), std::string::npos) << text;
    EXPECT_NE(text.find("min-is-white"), std::string::npos) << text;
    EXPECT_NE(text.find("Resolution: 200, 200 pixels/inch"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PixvoFiles, TiffOptionsTable) {
    struct Case {
        int metric;
        const char* option;
        std::uint16_t compression, photometric;
        int quality;  // 0: not JPEG
    } cases[] = {
        {kBin, "", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0},
        {kBin, "{\"bincomp\":\"CCITTG5\"}", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0},
        {kBin, "{\"bincomp\":\"CCITTG3\"}", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0},
        {kBinBlack, "{\"bincomp\":\"NONE\",\"jpegcomp\":true}", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 0},
        {kGrey, "", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 0},
        {kRgb, "", COMPRESSION_NONE, PHOTOMETRIC_RGB, 0},
        {kGrey, "{\"jpegcomp\":true}", COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 75},
        {kRgb, "{\"jpegcomp\":true}", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 75},
        // libjpeg limits it; the file holds no quality to read back.
        {kRgb, "{\"jpegcomp\":true,\"quality\":150}", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 0},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "opt.tif").string();
        ASSERT_TRUE(File(MakePage(64, 32, c.metric, 300), path, c.option)) << c.option;
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint16_t compression = 0, photometric = 0, sub0 = 0, sub1 = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(compression, c.compression) << c.option;
        EXPECT_EQ(photometric, c.photometric) << c.option;
        float xres = 0;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        EXPECT_EQ(xres, 300.0f);
        if (c.photometric == PHOTOMETRIC_YCBCR) {
            TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub0, &sub1);
            EXPECT_EQ(sub0, 2);
            EXPECT_EQ(sub1, 2);
        }
        // Uncompressed and fax pages read back exactly.
        if (c.compression != COMPRESSION_JPEG) {
            const Img page = MakePage(64, 32, c.metric, 300);
            Img back;
            back.createImg(64, 32, c.metric);
            for (int y = 0; y < 32; ++y)
                ASSERT_EQ(TIFFReadScanline(tif, back.line(y), std::uint32_t(y), 0), 1);
            EXPECT_EQ(Pixels(back), Pixels(page)) << c.option;
        }
        TIFFClose(tif);
    }
}

TEST_F(PixvoFiles, BgrPagesGoToTiffAsRgbWithTheirAlphaMarked) {
    const std::string path = (dir / "bgr.tif").string();
    for (int metric : {kBgr, kBgra}) {
        const Img page = MakePage(16, 4, metric);
        ASSERT_TRUE(File(page, path));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        const int spp = Img::calcSpp(metric);
        std::vector<unsigned char> row(std::size_t(16 * spp));
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), 1, 0), 1);
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(row[std::size_t(x * spp)], page.line(1)[x * spp + 2]);
            EXPECT_EQ(row[std::size_t(x * spp + 2)], page.line(1)[x * spp]);
        }
        std::uint16_t count = 0;
        std::uint16_t* extra = nullptr;
        const bool hasExtra = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra) == 1 && count == 1;
        EXPECT_EQ(hasExtra, spp == 4);
        if (hasExtra) {
            EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
        }
        TIFFClose(tif);
    }
}

TEST_F(PixvoFiles, MultipageAppendsToACopyThatReplacesTheFileOnSuccess) {
    const std::string path = (dir / "multi.tif").string();
    const std::string option = "{\"multipage\":true}";
    ASSERT_TRUE(File(MakePage(40, 10, kBin), path, option));
    ASSERT_TRUE(File(MakePage(40, 12, kGrey), path, option));
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(File(MakePage(40, 14, kRgb), path, option));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 3);
    TIFFSetDirectory(tif, 2);
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(height, 14u);
    TIFFClose(tif);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // an append keeps the file's mode
    // A page that fails leaves the file as it was, and no copy behind.
    const std::vector<unsigned char> before = ReadBytes(path);
    EXPECT_FALSE(File(MakePage(40, 10, kBin), path, "{\"multipage\":true,\"bincomp\":7}"));
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(PixvoFiles, OneChainTakesSeveralPagesIntoAMultipageFile) {
    const std::string path = (dir / "chain.tif").string();
    PixvoT_CommonT record{};
    record.filing.type = PixvoT_TypeFiling;
    std::strcpy(record.filing.path, path.c_str());
    std::strcpy(record.filing.option, "{\"multipage\":true}");
    PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
    for (int i = 0; i < 2; ++i) {
        Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(MakePage(24, 8 + i, kGrey));
        ASSERT_TRUE(chain->page(&image));
        image->release();
    }
    chain->release();
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 2);
    TIFFClose(tif);
}

// A page of a multipage chain that fails after the Filing step wrote its lines (here a later step
// refuses to turn a bitonal page) is not in the file, and the pages after it are written whole.
TEST_F(PixvoFiles, APageThatFailsInAMultipageFileLeavesTheOtherPagesWhole) {
    struct Page {
        int metric, height;
        bool fails;
    };
    const std::vector<std::vector<Page>> runs = {
        {{kGrey, 8, false}, {kBin, 9, true}, {kGrey, 10, false}, {kBin, 11, false}},
        {{kBin, 8, true}, {kBin, 9, false}, {kGrey, 10, false}},
        {{kBin, 8, false}, {kBin, 9, true}, {kBin, 10, true}, {kBin, 11, false}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::string path = (dir / ("run" + std::to_string(r) + ".tif")).string();
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, path.c_str());
        std::strcpy(record.filing.option, "{\"multipage\":true}");
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        ASSERT_NE(chain, nullptr);
        PixvoT_CommonT turn{};
        turn.rotate = {PixvoT_TypeRotate, 0};
        PixvoT_Filter* rotate = PixvoT_newFilterWithSetInfo(&turn);
        ASSERT_TRUE(chain->attachAsChild(rotate));
        std::vector<Img> kept;
        for (const Page& p : runs[r]) {
            turn.rotate.degree = p.fails ? 180 : 0;
            ASSERT_TRUE(rotate->setInfo(&turn));
            const Img page = MakePage(24, p.height, p.metric);
            Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(page);
            EXPECT_EQ(chain->page(&image), !p.fails) << r << " " << p.height;
            if (image != nullptr)
                image->release();
            if (!p.fails)
                kept.push_back(MakePage(24, p.height, p.metric));
        }
        chain->release();
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr) << r;
        EXPECT_EQ(TIFFNumberOfDirectories(tif), kept.size()) << r;
        for (std::size_t i = 0; i < kept.size() && i < TIFFNumberOfDirectories(tif); ++i) {
            ASSERT_EQ(TIFFSetDirectory(tif, tdir_t(i)), 1);
            std::uint32_t height = 0;
            std::uint16_t bps = 0;
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
            TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
            EXPECT_EQ(int(height), kept[i].height()) << r << " " << i;
            EXPECT_EQ(bps, Img::calcBps(kept[i].metric())) << r << " " << i;
            if (int(height) != kept[i].height() || bps != Img::calcBps(kept[i].metric()))
                continue;
            Img back;
            back.createImg(24, kept[i].height(), kept[i].metric());
            for (int y = 0; y < back.height(); ++y)
                ASSERT_EQ(TIFFReadScanline(tif, back.line(y), std::uint32_t(y), 0), 1) << r << " " << i;
            EXPECT_EQ(Pixels(back), Pixels(kept[i])) << r << " " << i;
        }
        TIFFClose(tif);
    }
}

// A new path given to a chain between pages starts a new file there; the file of the earlier page,
// at its own path, is ended and kept. A page after it at an unchanged path replaces its predecessor.
TEST_F(PixvoFiles, AChainGivenANewPathKeepsTheFileOfTheEarlierPage) {
    struct Case {
        const char* first;
        const char* second;
        const char* third;
    } cases[] = {
        {"a1.png", "a2.png", "a2.png"},
        {"b1.bmp", "b2.tif", "b2.tif"},
        {"c1.raw", "c2.raw", "c2.raw"},
    };
    for (const Case& c : cases) {
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, (dir / c.first).c_str());
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        ASSERT_NE(chain, nullptr);
        const char* paths[3] = {c.first, c.second, c.third};
        std::vector<std::vector<unsigned char>> pages;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                std::strcpy(record.filing.path, (dir / paths[i]).c_str());
                ASSERT_TRUE(chain->setInfo(&record));
            }
            const Img page = MakePage(20, 5 + i, kGrey);
            pages.push_back(Pixels(page));
            Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(page);
            ASSERT_TRUE(chain->page(&image)) << c.first << " " << i;
            image->release();
        }
        chain->release();
        ASSERT_TRUE(fs::exists(dir / c.first)) << c.first;
        EXPECT_EQ(Pixels(Load((dir / c.first).string())), pages[0]) << c.first;
        EXPECT_EQ(Pixels(Load((dir / c.third).string())), pages[2]) << c.third;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a1.png", "a2.png", "b1.bmp", "b2.tif", "c1.raw", "c2.raw"}));
}

// The file's format comes from the record's type, else from the extension; the page reaches the
// writer, and leaves the chain, in the layout that format takes.
TEST_F(PixvoFiles, TheFilingStepWritesTheFormatItsTypeOrExtensionNamesInItsLayout) {
    struct Case {
        const char* name;
        int format;
        int metric;
        std::string magic;
        int out;
    } cases[] = {
        {"a.jpg", 5, kGrey, "II*", kGrey},
        {"b.jpg", 0, kGrey, "\xff\xd8\xff", kGrey},
        {"c.jp", 0, kGrey, "\xff\xd8\xff", kGrey},
        {"d.jpg", 0, kBin, "\xff\xd8\xff", 0x10060108},
        {"e.bmp", 0, kBin, "BM", kBin},
        {"f.bmp", 0, kRgb, "BM", kBgr},
        {"g.bmp", 1, kRgb, "BM", kBgr},
        {"h.tif", 6, kRgb, "", kRgb},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, path.c_str());
        record.filing.fileformat = c.format;
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        ASSERT_NE(chain, nullptr);
        Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(MakePage(16, 4, c.metric));
        ASSERT_TRUE(chain->page(&image)) << c.name;
        const Img out = static_cast<PixvoImage*>(image)->getStrip(0, image->getHeight());
        EXPECT_EQ(out.metric(), c.out) << c.name;
        image->release();
        chain->release();
        const std::vector<unsigned char> bytes = ReadBytes(path);
        // A raw file starts with its own header: read back through the raw reader.
        if (c.magic.empty()) {
            FileIO* raw = FileIO::newFileIO(path.c_str(), FileIO::FILETYPE_RAW, 'r');
            const Img back = raw->load(Json());
            raw->release();
            EXPECT_EQ(Pixels(back), Pixels(out)) << c.name;
        } else {
            ASSERT_GE(bytes.size(), c.magic.size()) << c.name;
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.magic.size())), c.magic) << c.name;
        }
    }
}

// A file name as long as the folder allows is written like any other, new or replacing a file, and
// leaves nothing else behind.
TEST_F(PixvoFiles, FileNamesOfTheLongestLengthAreWritten) {
    struct Case {
        const char* extension;
        std::size_t length;
        bool existing;
    } cases[] = {{".bmp", 255, false}, {".tif", 255, true}, {".png", 250, false}, {".raw", 249, true}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        const std::string name = std::string(c.length - 5, char('a' + names.size())) + "x" + c.extension;
        ASSERT_EQ(name.size(), c.length);
        names.push_back(name);
        if (c.existing)
            WriteBytes(dir / name, {'o', 'l', 'd'});
        const Img page = MakePage(12, 3, kGrey);
        ASSERT_TRUE(File(page, (dir / name).string())) << c.extension;
        EXPECT_EQ(Pixels(Load((dir / name).string())), Pixels(page)) << c.extension;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(left, names);
}

// A multipage file that could not be opened for one page is opened again for the next: the chain's
// writer without a file takes no page.
TEST_F(PixvoFiles, AMultipageFileThatCouldNotBeOpenedIsOpenedAgainForTheNextPage) {
    const fs::path folder = dir / "later";
    PixvoT_CommonT record{};
    record.filing.type = PixvoT_TypeFiling;
    std::strcpy(record.filing.path, (folder / "m.tif").c_str());
    std::strcpy(record.filing.option, "{\"multipage\":true}");
    PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
    ASSERT_NE(chain, nullptr);
    Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(MakePage(24, 8, kGrey));
    EXPECT_FALSE(chain->page(&image));
    EXPECT_TRUE(HasLine(TakeLines(), "TIFFOpen return NULL"));
    fs::create_directories(folder);
    const Img second = MakePage(24, 9, kGrey);
    for (int i = 0; i < 2; ++i) {
        Pixvo_Image* page = PixvoImageMem::newPixvoImageMem(second);
        ASSERT_TRUE(chain->page(&page)) << i;
        page->release();
    }
    chain->release();
    if (image != nullptr)
        image->release();
    TIFF* tif = TIFFOpen((folder / "m.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 2);
    TIFFClose(tif);
    EXPECT_EQ(Pixels(Load((folder / "m.tif").string())), Pixels(second));
}

// A second page of another layout on one chain gets the conversion it needs, or none, never the
// first page's.
TEST_F(PixvoFiles, ASecondPageOfAnotherLayoutKeepsItsPixels) {
    struct Case {
        const char* name;
        const char* option;
        int first, second;
        bool fileHoldsSecond;
    } cases[] = {
        {"a.bmp", "", kRgb, kBgr, true},
        {"b.bmp", "", kGrey, kBgr, true},
        {"c.png", "", kBgr, kRgb, true},
        {"d.png", "", 0x18800408, 0x14400408, true},
        {"e.tif", "{\"multipage\":true}", kGrey, kRgb, false},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, path.c_str());
        std::strcpy(record.filing.option, c.option);
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        ASSERT_NE(chain, nullptr);
        Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(MakePage(21, 6, c.first));
        ASSERT_TRUE(chain->page(&image)) << c.name;
        image->release();
        // The page's own pixels, apart from the storage the chain converts in place.
        const std::vector<unsigned char> second = Pixels(MakePage(21, 7, c.second));
        image = PixvoImageMem::newPixvoImageMem(MakePage(21, 7, c.second));
        ASSERT_TRUE(chain->page(&image)) << c.name;
        const Img out = static_cast<PixvoImage*>(image)->getStrip(0, image->getHeight());
        EXPECT_EQ(out.metric(), c.second) << c.name;
        EXPECT_EQ(Pixels(out), second) << c.name;
        image->release();
        chain->release();
        if (c.fileHoldsSecond) {
            EXPECT_EQ(Pixels(Load(path)), second) << c.name;
        }
    }
}

TEST_F(PixvoFiles, BitonalBmpLayout) {
    Img page;
    page.createImg(10, 2, kBin, 300, 300);
    page.line(0)[0] = 0xAA, page.line(0)[1] = 0xC0, page.line(1)[0] = 0x0F, page.line(1)[1] = 0x40;
    const std::string path = (dir / "small.bmp").string();
    ASSERT_TRUE(File(page, path));
    const std::vector<unsigned char> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 70u);
    auto u32 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | unsigned(bytes[at + 3]) << 24; };
    EXPECT_EQ(u32(2), 70u);
    EXPECT_EQ(u32(10), 62u);
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(u32(34), 8u);
    EXPECT_EQ(u32(38), 11811u);
    EXPECT_EQ(u32(46), 2u);
    // White first for a white-is-zero page.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 54, bytes.begin() + 62),
              (std::vector<unsigned char>{255, 255, 255, 0, 0, 0, 0, 0}));
    // Last line first, rows padded to 4 bytes.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 62, bytes.end()),
              (std::vector<unsigned char>{0x0F, 0x40, 0, 0, 0xAA, 0xC0, 0, 0}));
    Img back = Load(path);
    EXPECT_EQ(back.metric(), kBin);  // as its palette says
    EXPECT_EQ(back.getInfo().xdpi, 300);
    EXPECT_EQ(Pixels(back), Pixels(page));
    // A grey page: 256 entries, pixels at 1078.
    ASSERT_TRUE(File(MakePage(33, 5, kGrey), path));
    const std::vector<unsigned char> grey = ReadBytes(path);
    EXPECT_EQ(grey[10] | grey[11] << 8, 1078);
    EXPECT_EQ(grey[54 + 4 * 200], 200);
    EXPECT_EQ(Pixels(Load(path)), Pixels(MakePage(33, 5, kGrey)));
}

// Bits past the width of a bitonal line read from a PNG or TIFF file (whose decoders leave them
// alone) are zero, whatever the memory held before: a page read twice is the same page, byte for
// byte, and so is any file made from it.
TEST_F(PixvoFiles, BitonalLinesReadFromAFileEndInZeroBits) {
    for (const char* name : {"a.png", "b.tif", "c.tif"}) {
        const std::string path = (dir / name).string();
        Img page;
        page.createImg(19, 5, kBin, 200, 200);
        std::memset(page.data(), 0xFF, page.getInfo().size);
        ASSERT_TRUE(File(page, path, name[0] == 'c' ? "{\"bincomp\":\"NONE\"}" : ""));
        for (int round = 0; round < 3; ++round) {
            // Memory of the size the reader asks for, left dirty.
            void* dirty = std::malloc(page.getInfo().size);
            std::memset(dirty, 0xA5 + round, page.getInfo().size);
            std::free(dirty);
            const Img back = Load(path);
            ASSERT_EQ(back.height(), 5) << name;
            for (int y = 0; y < 5; ++y) {
                EXPECT_EQ(back.line(y)[0], 0xFF) << name;
                EXPECT_EQ(back.line(y)[2], 0xE0) << name << " line " << y << " round " << round;
            }
        }
    }
}

TEST_F(PixvoFiles, PngAndRawReadBackAndPngDecodesWithLibpng) {
    for (int metric : {kBin, kBinBlack, kGrey, kRgb, 0x14400408}) {
        const Img page = MakePage(37, 9, metric, 300);
        const std::string path = (dir / "p.png").string();
        ASSERT_TRUE(File(page, path, "{\"compression\":12}"));
        Img back = Load(path);
        EXPECT_EQ(back.metric(), metric);
        EXPECT_EQ(back.getInfo().xdpi, 300);
        EXPECT_EQ(Pixels(back), Pixels(page));
        // libpng's simplified reader sees the same picture.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
        EXPECT_EQ(image.width, 37u);
        image.format = PNG_FORMAT_GRAY;
        std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr), 0);
        if (metric == kGrey) {
            EXPECT_EQ(grey, Pixels(page));
        }
        if (metric == kBin) {  // a set bit is black
            EXPECT_EQ(grey[0], (page.line(0)[0] & 0x80) ? 0 : 255);
        }
    }
    for (int metric : {kBin, kGrey, kRgb, 0x20400308, 0x28800408}) {
        const Img page = MakePage(21, 7, metric, 150);
        const std::string path = (dir / "p.raw").string();
        ASSERT_TRUE(File(page, path));
        EXPECT_EQ(ReadBytes(path).size(), 28u + page.getInfo().size);
        Img back = Load(path);
        EXPECT_EQ(back.metric(), metric);
        EXPECT_EQ(std::memcmp(back.data(), page.data(), page.getInfo().size), 0);
    }
}

// The bytes of an 8-bit region, line by line and plane by plane.
std::vector<unsigned char> RegionBytes(const Img& img, int x, int y, int width, int height) {
    const int metric = img.metric();
    const int planes = Img::isPlanar(metric) ? Img::calcSpp(metric) : 1;
    const std::size_t plane = std::size_t(img.linePitch() / planes);
    const std::size_t pixel = std::size_t(Img::calcSpp(metric) / planes);
    const std::size_t bytes = std::size_t(Img::calcMinSync(width, metric));
    std::vector<unsigned char> out;
    for (int i = 0; i < height; ++i)
        for (int k = 0; k < planes; ++k) {
            const unsigned char* from = img.line(y + i) + std::size_t(k) * plane + std::size_t(x) * pixel;
            out.insert(out.end(), from, from + bytes);
        }
    return out;
}

// A step ahead of the Filing step may hand it a part of a larger page (a cut-out seen in place):
// the file holds that part's own lines, in every format.
TEST_F(PixvoFiles, APartOfALargerPageIsFiledWithItsOwnLines) {
    struct Case {
        const char* name;
        int metric;
        PixvoT_CutOutT cut;
    } cases[] = {
        {"a.raw", kGrey, {PixvoT_TypeCutOut, 3, 1, 5, 2}},
        {"b.raw", kGrey, {PixvoT_TypeCutOut, 0, 0, 7, 3}},
        {"c.raw", kRgbPlanar, {PixvoT_TypeCutOut, 0, 2, 5, 2}},
        {"d.raw", kRgbPlanar, {PixvoT_TypeCutOut, 4, 0, 6, 4}},
        {"e.raw", kBgra, {PixvoT_TypeCutOut, 1, 1, 9, 3}},
        {"f.bmp", kBgr, {PixvoT_TypeCutOut, 3, 1, 5, 2}},
        {"g.png", kRgb, {PixvoT_TypeCutOut, 3, 1, 5, 2}},
        {"h.tif", kGrey, {PixvoT_TypeCutOut, 5, 0, 6, 4}},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        PixvoT_CommonT cut{};
        cut.cutOut = c.cut;
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&cut);
        ASSERT_NE(chain, nullptr);
        PixvoT_CommonT record{};
        record.filing.type = PixvoT_TypeFiling;
        std::strcpy(record.filing.path, path.c_str());
        ASSERT_TRUE(chain->attachAsChild(PixvoT_newFilterWithSetInfo(&record)));
        const Img page = MakePage(12, 6, c.metric);
        const std::vector<unsigned char> part = RegionBytes(page, c.cut.xpos, c.cut.ypos, c.cut.width, c.cut.height);
        Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(page);
        ASSERT_TRUE(chain->page(&image)) << c.name;
        image->release();
        chain->release();
        const Img back = Load(path);
        ASSERT_EQ(back.width(), c.cut.width) << c.name;
        ASSERT_EQ(back.height(), c.cut.height) << c.name;
        EXPECT_EQ(RegionBytes(back, 0, 0, back.width(), back.height()), part) << c.name;
        if (std::string(c.name).ends_with(".raw")) {
            EXPECT_EQ(ReadBytes(path).size(), 28u + part.size()) << c.name;
        }
    }
}

TEST_F(PixvoFiles, JpegDecodesWithLibjpegAndCarriesItsDensity) {
    for (int metric : {kGrey, kRgb}) {
        Img page;
        page.createImg(64, 48, metric, 300, 300);
        for (int y = 0; y < 48; ++y)
            for (int i = 0; i < page.linePitch(); ++i)
                page.line(y)[i] = std::uint8_t(20 + y + (i % Img::calcSpp(metric)) * 30 + i / Img::calcSpp(metric));
        const std::string path = (dir / "p.jpg").string();
        ASSERT_TRUE(File(page, path, "{\"quality\":120}"));
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
        EXPECT_EQ(d.density_unit, 1);
        EXPECT_EQ(d.X_density, 300);
        EXPECT_EQ(d.jpeg_color_space, metric == kRgb ? JCS_YCbCr : JCS_GRAYSCALE);
        jpeg_start_decompress(&d);
        std::vector<unsigned char> decoded(std::size_t(d.output_width * d.output_components) * d.output_height);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = decoded.data() + std::size_t(d.output_scanline) * d.output_width * d.output_components;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::fclose(f);
        // Quality 100: every sample within a few levels of the page.
        const std::vector<unsigned char> original = Pixels(page);
        ASSERT_EQ(decoded.size(), original.size());
        int worst = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            worst = std::max(worst, std::abs(int(decoded[i]) - int(original[i])));
        EXPECT_LE(worst, 4) << metric;
        // Our reader gives what libjpeg gives.
        EXPECT_EQ(Pixels(Load(path)), decoded);
    }
    Img tall;
    tall.createImg(8, 65501, kGrey);
    EXPECT_FALSE(File(tall, (dir / "tall.jpg").string()));
    EXPECT_TRUE(HasLine(TakeLines(), "Height is too large. height limitation is 65500."));
    EXPECT_FALSE(fs::exists(dir / "tall.jpg"));  // the failed page's file is gone
}

// Bytes held by the allocator, mapped blocks included (zero where a sanitizer keeps its own account;
// it reports leaks itself).
std::size_t HeldBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// An object of each kind at each stage of its life, destroyed and freed hundreds of times: what
// it held does not pile up.
TEST_F(PixvoFiles, JpegObjectsAreDestroyedAndFreedByTheirKind) {
    const std::string path = (dir / "o.jpg").string();
    ASSERT_TRUE(File(MakePage(64, 48, kRgb), path));
    const std::vector<unsigned char> stream = ReadBytes(path);
    FILE* out = std::fopen((dir / "c.jpg").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    static jpeg_error_mgr err;
    enum Stage { kZeroFilled, kCreated, kWorking, kFinished };
    constexpr int kRounds = 400;
    constexpr std::size_t kSlack = 64 * 1024;
    for (Stage stage : {kZeroFilled, kCreated, kWorking, kFinished}) {
        const std::size_t before = HeldBytes();
        for (int round = 0; round < kRounds; ++round) {
            auto* d = new jpeg_decompress_struct{};
            if (stage != kZeroFilled) {
                d->err = jpeg_std_error(&err);
                jpeg_create_decompress(d);
            }
            if (stage >= kWorking) {
                jpeg_mem_src(d, stream.data(), stream.size());
                ASSERT_EQ(jpeg_read_header(d, TRUE), JPEG_HEADER_OK);
                jpeg_start_decompress(d);
                ASSERT_EQ(d->output_width, 64u);
            }
            if (stage == kFinished)
                jpeg_destroy_decompress(d);  // what the coder holds after a read has ended
            Jpeg::clearDecompInfo(d);
        }
        EXPECT_LT(HeldBytes(), before + kSlack) << "decompression, stage " << stage;
    }
    for (Stage stage : {kZeroFilled, kCreated, kWorking, kFinished}) {
        const std::size_t before = HeldBytes();
        for (int round = 0; round < kRounds; ++round) {
            auto* c = new jpeg_compress_struct{};
            if (stage != kZeroFilled) {
                c->err = jpeg_std_error(&err);
                jpeg_create_compress(c);
            }
            if (stage >= kWorking) {
                jpeg_stdio_dest(c, out);
                c->image_width = 8, c->image_height = 8;
                c->input_components = 1, c->in_color_space = JCS_GRAYSCALE;
                jpeg_set_defaults(c);
                jpeg_start_compress(c, TRUE);
            }
            if (stage == kFinished)
                jpeg_destroy_compress(c);
            Jpeg::clearCompInfo(c);
        }
        EXPECT_LT(HeldBytes(), before + kSlack) << "compression, stage " << stage;
    }
    std::fclose(out);
    Jpeg::clearDecompInfo(nullptr);
    Jpeg::clearCompInfo(nullptr);
}

TEST_F(PixvoFiles, ExtensionsAndLayouts) {
    struct Case {
        const char* path;
        int type;
        int expected;
    } cases[] = {{"/t/a.bmp", 0, 1}, {"/t/a.jpg", 0, 2},  {"/t/a.jpeg", 0, 2}, {"/t/a.jp", 0, 2},
                 {"/t/a.pdf", 0, 3}, {"/t/a.pptx", 0, 3}, {"/t/a.p", 0, 3},    {"/t/a.png", 0, 4},
                 {"/t/a.tif", 0, 5}, {"/t/a.tiff", 0, 5}, {"/t/a.raw", 0, 6},  {"/t/a.TIF", 0, 0},
                 {"/t/a.b/page", 0, 0}, {"/t/page", 0, 0}, {"/t/a.jpg", 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(FileIO::getFileType(c.path, c.type), c.expected) << c.path;
    const int packed[16] = {0x10010101, 0x10020101, 0x10060108, 0x10040108, 0x10400308, 0x18400408,
                            0x14400408, 0x10800308, 0x18800408, 0x14800408, 0x20400308, 0x28400408,
                            0x24400408, 0x20800308, 0x28800408, 0x24800408};
    const int table[16][6] = {{0, 2, 0, 0, 0, 0},  {1, 2, 1, 1, 1, 1},  {1, 2, 1, 1, 2, 2},   {3, 3, 3, 3, 3, 3},
                              {7, 4, 7, 4, 4, 4},  {9, 4, 7, 6, 5, 5},  {9, 4, 7, 6, 6, 6},   {7, 4, 7, 4, 7, 7},
                              {9, 4, 7, 6, 8, 8},  {9, 4, 7, 6, 9, 9},  {7, 4, 7, 4, 4, 10},  {9, 4, 7, 6, 5, 11},
                              {9, 4, 7, 6, 6, 12}, {7, 4, 7, 4, 7, 13}, {9, 4, 7, 6, 8, 14},  {9, 4, 7, 6, 9, 15}};
    const char* paths[6] = {"a.bmp", "a.jpg", "a.pdf", "a.png", "a.tif", "a.raw"};
    for (int code = 0; code < 16; ++code)
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(FileIO::requiredMetric(paths[f], 0, packed[code]), packed[table[code][f]]) << code << paths[f];
    TakeLines();
    EXPECT_EQ(FileIO::requiredMetric("a.xyz", 0, kGrey), kGrey);
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : "));
}

// A page of no lines is refused by every format that cannot hold one, and leaves no file; only the
// raw format keeps it, as a file that reads back.
TEST_F(PixvoFiles, APageOfNoLinesIsFiledOnlyWhereAReaderTakesItBack) {
    for (const char* name : {"a.tif", "b.bmp", "c.png", "d.jpg", "e.raw"}) {
        for (int metric : {kBin, kGrey, kRgb}) {
            const fs::path path = dir / name;
            Img page;
            page.createImg(5, 0, metric, 200, 200);
            const bool raw = fs::path(name).extension() == ".raw";
            EXPECT_EQ(File(page, path.string()), raw) << name << " " << metric;
            EXPECT_EQ(fs::exists(path), raw) << name << " " << metric;
            if (raw) {
                EXPECT_EQ(Load(path.string()).height(), 0);
            }
            fs::remove(path);
        }
    }
    EXPECT_TRUE(HasLine(TakeLines(), "height(0) is invalid"));
}

TEST_F(PixvoFiles, FileLayerFailures) {
    EXPECT_FALSE(File(MakePage(8, 8, kGrey), (dir / "none" / "a.bmp").string()));
    EXPECT_TRUE(HasLine(TakeLines(), "fopen() filed by ENOENT"));
    EXPECT_FALSE(File(MakePage(8, 8, kGrey), (dir / "a.TIF").string()));
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "Unsupported file extension. "));
    EXPECT_TRUE(HasLine(lines, "(): Unsupported file extension\n"));
    EXPECT_FALSE(File(MakePage(8, 8, kGrey), (dir / "none" / "a.tif").string()));
    lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, (dir / "none" / "a.tif").string() + ": Cannot open"));
    EXPECT_TRUE(HasLine(lines, "TIFFOpen return NULL"));
    // A reader says the same of a file that is not there.
    try {
        Load((dir / "missing.tif").string());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "TIFFOpen return NULL");
    }
    EXPECT_TRUE(HasLine(TakeLines(), (dir / "missing.tif").string() + ": Cannot open"));
    FileIO* reader = FileIO::newFileIO((dir / "a.png").string().c_str(), 0, 'r');
    try {
        reader->loadStrip(1);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "loadPageInfo() must be called before calling loadStrip().");
    }
    EXPECT_THROW(reader->saveStrip(Img()), std::logic_error);
    reader->release();
    // A page whose processing fails is abandoned with its file; a page that succeeds keeps it.
    ASSERT_TRUE(File(MakePage(8, 8, kGrey), (dir / "kept.png").string()));
    EXPECT_TRUE(fs::exists(dir / "kept.png"));
}

// A TIFF cut shorter while its reader is open is a failed read, not a fault of the process: the
// reader reads the file instead of mapping it.
TEST_F(PixvoFiles, ATiffCutShorterWhileItsReaderIsOpenFailsTheRead) {
    const std::string path = (dir / "cut.tif").string();
    ASSERT_TRUE(File(MakePage(2000, 1500, kGrey), path));
    const auto whole = fs::file_size(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 3;
        try {
            FileIO* reader = FileIO::newFileIO(path.c_str(), 0, 'r');
            reader->loadPageInfo(Json());
            if (truncate(path.c_str(), off_t(whole / 3)) != 0)
                _exit(4);
            try {
                reader->loadStrip(1500);
                status = 1;
            } catch (const std::exception&) {
                status = 0;
            }
            reader->release();
        } catch (...) {
            status = 2;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the reader died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- made apart, read by the pipeline ---

TEST_F(PixvoFiles, ReadsTiffFilesMadeByLibtiff) {
    struct Case {
        int metric;
        std::uint16_t bps, spp, photometric, compression;
    } cases[] = {{kBin, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
                 {kBinBlack, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS},
                 {kGrey, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
                 {kRgb, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE}};
    for (const Case& c : cases) {
        const Img page = MakePage(50, 20, c.metric);
        const std::string path = (dir / "apart.tif").string();
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 50);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 20);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.spp);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.11f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 78.74f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        for (int y = 0; y < 20; ++y)
            TIFFWriteScanline(tif, page.line(y), std::uint32_t(y), 0);
        TIFFClose(tif);
        Img back = Load(path);
        EXPECT_EQ(back.metric(), c.metric);
        EXPECT_EQ(back.getInfo().xdpi, 300);
        EXPECT_EQ(back.getInfo().ydpi, 200);
        EXPECT_EQ(Pixels(back), Pixels(page));
    }
    // Kinds the reader does not take.
    const std::string path = (dir / "palette.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const std::uint16_t row[4] = {1, 2, 3, 4};
    TIFFWriteScanline(tif, const_cast<std::uint16_t*>(row), 0, 0);
    TIFFClose(tif);
    EXPECT_THROW(Load(path), std::invalid_argument);
    EXPECT_TRUE(HasLine(TakeLines(), "Unsupported file"));
}

TEST_F(PixvoFiles, ReadsPngFilesMadeByLibpng) {
    struct Case {
        int metric;
        png_uint_32 format;
    } cases[] = {{kGrey, PNG_FORMAT_GRAY}, {kRgb, PNG_FORMAT_RGB}, {0x14400408, PNG_FORMAT_RGBA}};
    for (const Case& c : cases) {
        const Img page = MakePage(30, 11, c.metric);
        const std::string path = (dir / "apart.png").string();
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 30;
        image.height = 11;
        image.format = c.format;
        ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, page.data(), page.linePitch(), nullptr), 0);
        Img back = Load(path);
        EXPECT_EQ(back.metric(), c.metric);
        EXPECT_EQ(Pixels(back), Pixels(page));
    }
    // An interlaced file's rows come in passes: it reads as its own picture, or not at all.
    {
        const Img page = MakePage(30, 11, kGrey);
        const std::string path = (dir / "passes.png").string();
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 30, 11, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_bytep> rows;
        for (int y = 0; y < 11; ++y)
            rows.push_back(page.line(y));
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        TakeLines();
        try {
            Img back = Load(path);
            EXPECT_EQ(Pixels(back), Pixels(page)) << "an interlaced file read as a picture of another";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "load png file error");
        }
    }
    // A 16-bit picture is refused.
    const std::string path = (dir / "deep.png").string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 1;
    image.format = PNG_FORMAT_LINEAR_Y;
    const std::uint16_t row[4] = {1, 2, 3, 4};
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, row, 0, nullptr), 0);
    EXPECT_THROW(Load(path), std::exception);
    EXPECT_TRUE(HasLine(TakeLines(), "unsupported metric"));
}

TEST_F(PixvoFiles, ReadsJpegDataMadeByTurboJpegInMemoryAndInFiles) {
    const Img page = MakePage(120, 90, kRgb);
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(compressor, page.data(), 120, page.linePitch(), 90, TJPF_RGB, &jpeg, &size, TJSAMP_420, 75,
                          0),
              0);
    tjhandle decompressor = tjInitDecompress();
    std::vector<unsigned char> expected(120 * 90 * 3);
    ASSERT_EQ(tjDecompress2(decompressor, jpeg, size, expected.data(), 120, 0, 90, TJPF_RGB, 0), 0);
    Pixvo_Image* image = PixvoT_newImageWithData(jpeg, 1, 1, 1, size, 1, 1, 100);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 120);
    EXPECT_EQ(image->getHeight(), 90);
    EXPECT_EQ(image->getMetric(), 4);
    EXPECT_EQ(std::memcmp(image->getData(), expected.data(), expected.size()), 0);
    image->release();
    const std::string path = (dir / "apart.jpg").string();
    WriteBytes(path, std::vector<unsigned char>(jpeg, jpeg + size));
    EXPECT_EQ(Pixels(Load(path)), expected);
    // Data cut anywhere, in the headers or in the scan, is a failure.
    for (unsigned long cut : {20ul, size / 2, size - 2}) {
        TakeLines();
        EXPECT_EQ(PixvoT_newImageWithData(jpeg, 1, 1, 1, cut, 1, 1, 100), nullptr) << cut;
        EXPECT_TRUE(HasLine(TakeLines(), "libjpeg failed")) << cut;
        WriteBytes(path, std::vector<unsigned char>(jpeg, jpeg + cut));
        EXPECT_THROW(Load(path), std::runtime_error) << cut;
    }
    tjFree(jpeg);
    tjDestroy(compressor);
    tjDestroy(decompressor);
}

// Only grey and colour JPEG data are pages: data of two or four components (CMYK, YCCK) is refused,
// in files and in memory, rather than read as a grey picture of interleaved samples.
TEST_F(PixvoFiles, JpegDataOfNeitherGreyNorColourComponentsIsRefused) {
    struct Case {
        int components;
        J_COLOR_SPACE in, out;
        bool read;
    } cases[] = {
        {1, JCS_GRAYSCALE, JCS_GRAYSCALE, true}, {3, JCS_RGB, JCS_YCbCr, true}, {3, JCS_RGB, JCS_RGB, true},
        {2, JCS_UNKNOWN, JCS_UNKNOWN, false},   {4, JCS_CMYK, JCS_CMYK, false}, {4, JCS_CMYK, JCS_YCCK, false},
    };
    for (const Case& c : cases) {
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        unsigned char* data = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &data, &size);
        cinfo.image_width = 24;
        cinfo.image_height = 10;
        cinfo.input_components = c.components;
        cinfo.in_color_space = c.in;
        jpeg_set_defaults(&cinfo);
        jpeg_set_colorspace(&cinfo, c.out);
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<unsigned char> row(std::size_t(24 * c.components));
        for (int y = 0; y < 10; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = std::uint8_t(i * 9 + y * 17);
            JSAMPROW line = row.data();
            jpeg_write_scanlines(&cinfo, &line, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        const std::string path = (dir / "components.jpg").string();
        WriteBytes(path, std::vector<unsigned char>(data, data + size));
        TakeLines();
        Pixvo_Image* image = PixvoT_newImageWithData(data, 1, 1, 1, size, 1, 1, 100);
        if (c.read) {
            ASSERT_NE(image, nullptr) << c.components;
            EXPECT_EQ(image->getMetric(), c.components == 1 ? 3 : 4);
            image->release();
            const Img back = Load(path);
            EXPECT_EQ(back.linePitch(), 24 * c.components);
        } else {
            EXPECT_EQ(image, nullptr) << c.components << " " << c.out;
            if (image != nullptr)
                image->release();
            EXPECT_THROW(Load(path), std::runtime_error) << c.components << " " << c.out;
            EXPECT_TRUE(HasLine(TakeLines(), "libjpeg failed"));
        }
        std::free(data);
    }
}

TEST_F(PixvoFiles, ReadsBmpFilesMadeByNetpbm) {
    for (const char* kind : {"P5", "P6"}) {
        const int metric = kind[1] == '5' ? kGrey : kRgb;
        const Img page = MakePage(31, 13, metric);
        const fs::path pnm = dir / "apart.pnm", bmp = dir / "apart.bmp";
        std::vector<unsigned char> bytes;
        const std::string header = std::string(kind) + "\n31 13\n255\n";
        bytes.assign(header.begin(), header.end());
        const std::vector<unsigned char> pixels = Pixels(page);
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        WriteBytes(pnm, bytes);
        ASSERT_EQ(std::system(("ppmtobmp " + pnm.string() + " > " + bmp.string() + " 2>/dev/null").c_str()), 0);
        Img back = Load(bmp.string());
        if (metric == kGrey) {
            // Eight-bit rows hold palette indices; the palette gives the grey levels.
            EXPECT_EQ(back.metric(), kGrey);
            const std::vector<unsigned char> file = ReadBytes(bmp);
            std::vector<unsigned char> levels = Pixels(back);
            for (unsigned char& v : levels)
                v = file[54 + 4 * std::size_t(v)];
            EXPECT_EQ(levels, pixels);
        } else {
            // BMP holds blue, green, red.
            EXPECT_EQ(back.metric(), kBgr);
            std::vector<unsigned char> rgb = Pixels(back);
            for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
                std::swap(rgb[i], rgb[i + 2]);
            EXPECT_EQ(rgb, pixels);
        }
    }
}

TEST_F(PixvoFiles, BmpRowsComeFromThePixelOffsetInEitherOrder) {
    const Img page = MakePage(10, 6, kGrey);
    const std::string path = (dir / "a.bmp").string();
    ASSERT_TRUE(File(page, path));
    std::vector<unsigned char> bottomUp = ReadBytes(path);
    // The same picture top-down, with a gap before the pixels and bytes after them.
    std::vector<unsigned char> topDown(bottomUp.begin(), bottomUp.begin() + 1078);
    topDown.insert(topDown.end(), 16, 0xEE);
    const std::size_t row = 12;
    for (int y = 0; y < 6; ++y)
        topDown.insert(topDown.end(), bottomUp.begin() + 1078 + std::ptrdiff_t((5 - y) * row),
                       bottomUp.begin() + 1078 + std::ptrdiff_t((6 - y) * row));
    topDown.insert(topDown.end(), 7, 0x55);
    const std::int32_t height = -6;
    std::memcpy(&topDown[22], &height, 4);
    const std::uint32_t offset = 1078 + 16, fileSize = std::uint32_t(topDown.size());
    std::memcpy(&topDown[10], &offset, 4);
    std::memcpy(&topDown[2], &fileSize, 4);
    WriteBytes(dir / "b.bmp", topDown);
    EXPECT_EQ(Pixels(Load((dir / "b.bmp").string())), Pixels(page));
    bottomUp.insert(bottomUp.end(), 9, 0x33);
    WriteBytes(dir / "c.bmp", bottomUp);
    EXPECT_EQ(Pixels(Load((dir / "c.bmp").string())), Pixels(page));
    // A header promising more rows than the file holds, or too many colours, is refused.
    std::vector<unsigned char> shortFile(bottomUp.begin(), bottomUp.begin() + 1078 + 30);
    WriteBytes(dir / "d.bmp", shortFile);
    EXPECT_THROW(Load((dir / "d.bmp").string()), std::invalid_argument);
    std::vector<unsigned char> colours = bottomUp;
    const std::uint32_t many = 70000;
    std::memcpy(&colours[46], &many, 4);
    WriteBytes(dir / "e.bmp", colours);
    EXPECT_THROW(Load((dir / "e.bmp").string()), std::invalid_argument);
}

// A bitonal file reads in the sense its palette gives: set bits are black when the first entry is
// the light one, white when it is the dark one, and white without a palette.
TEST_F(PixvoFiles, ABitonalBmpReadsInTheSenseOfItsPalette) {
    struct Case {
        const char* name;
        std::vector<unsigned char> palette;  // blue, green, red, 0 per entry; empty: none in the file
        int metric;
    } cases[] = {
        {"white first", {255, 255, 255, 0, 0, 0, 0, 0}, kBin},
        {"black first", {0, 0, 0, 0, 255, 255, 255, 0}, kBinBlack},
        {"light grey first", {200, 200, 200, 0, 20, 20, 20, 0}, kBin},
        {"dark red first", {0, 0, 120, 0, 250, 250, 250, 0}, kBinBlack},
        {"one light entry", {240, 240, 240, 0}, kBin},
        {"none", {}, kBinBlack},
    };
    const std::vector<unsigned char> rows = {0x0F, 0x40, 0, 0, 0xAA, 0xC0, 0, 0};
    for (const Case& c : cases) {
        const std::uint32_t entries = std::uint32_t(c.palette.size() / 4);
        const std::uint32_t offset = 54 + 4 * entries, size = offset + std::uint32_t(rows.size());
        std::vector<unsigned char> bytes(54, 0);
        auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
        bytes[0] = 'B', bytes[1] = 'M';
        put32(2, size);
        put32(10, offset);
        put32(14, 40);
        put32(18, 10);
        put32(22, 2);
        bytes[26] = 1, bytes[28] = 1;
        put32(34, std::uint32_t(rows.size()));
        put32(46, entries);
        bytes.insert(bytes.end(), c.palette.begin(), c.palette.end());
        bytes.insert(bytes.end(), rows.begin(), rows.end());
        const fs::path path = dir / "sense.bmp";
        WriteBytes(path, bytes);
        const Img back = Load(path.string());
        EXPECT_EQ(back.metric(), c.metric) << c.name;
        EXPECT_EQ(Pixels(back), (std::vector<unsigned char>{0xAA, 0xC0, 0x0F, 0x40})) << c.name;
    }
    // Pages of either sense come back as they were written.
    for (int metric : {kBin, kBinBlack}) {
        const Img page = MakePage(37, 5, metric);
        const std::string path = (dir / "page.bmp").string();
        ASSERT_TRUE(File(page, path));
        const Img back = Load(path);
        EXPECT_EQ(back.metric(), metric);
        EXPECT_EQ(Pixels(back), Pixels(page));
    }
}

} // namespace
