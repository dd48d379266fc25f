// PNG output decoded by libpng, and PDF documents checked by pdfinfo, pdftoppm and their page content.

#include "OsTestSupport.h"
#include "PdfContent.h"
#include "TempHome.h"
#include "save_functions.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
// jpeglib.h needs FILE declared first
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace tolvan::test;

namespace {

using Bytes = std::vector<unsigned char>;

// ---- Inputs ----------------------------------------------------------------------------------------

void Put16(Bytes& b, size_t at, uint16_t v) {
    memcpy(b.data() + at, &v, 2);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    memcpy(b.data() + at, &v, 4);
}

// A packed DIB (header, for 8 bits a 256-entry palette, then unpadded rows) or, with fileHeader, the
// same as a BMP file image. pixel(x, y, channel) gives each stored byte (y counts stored rows).
template <typename Pixel> Bytes MakeBitmap(int width, int height, int bits, bool fileHeader, Pixel pixel) {
    const size_t bytesPerPixel = bits / 8;
    const size_t palette = bits == 8 ? 1024 : 0;
    const size_t head = (fileHeader ? 14 : 0) + 40 + palette;
    Bytes b(head + size_t(width) * height * bytesPerPixel, 0);
    size_t info = fileHeader ? 14 : 0;
    if (fileHeader) {
        b[0] = 'B';
        b[1] = 'M';
        Put32(b, 2, static_cast<uint32_t>(b.size()));
        Put32(b, 10, static_cast<uint32_t>(head));
    }
    Put32(b, info, 40);
    Put32(b, info + 4, static_cast<uint32_t>(width));
    Put32(b, info + 8, static_cast<uint32_t>(height));
    Put16(b, info + 12, 1);
    Put16(b, info + 14, static_cast<uint16_t>(bits));
    Put32(b, info + 20, static_cast<uint32_t>(size_t(width) * height * bytesPerPixel));
    if (bits == 8) {
        Put32(b, info + 32, 256);
        for (int i = 0; i < 256; ++i) {
            // A palette that is no grey ramp: the PNG must not look at it.
            b[info + 40 + 4 * i] = static_cast<unsigned char>(255 - i);
            b[info + 40 + 4 * i + 1] = static_cast<unsigned char>(i / 2);
        }
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (size_t c = 0; c < bytesPerPixel; ++c)
                b[head + (size_t(y) * width + x) * bytesPerPixel + c] = pixel(x, y, int(c));
    return b;
}

Bytes PlainBmp(int width, int height, unsigned char grey) {
    return MakeBitmap(width, height, 24, true, [grey](int, int, int) { return grey; });
}

Bytes MakeJpeg(int width, int height, unsigned char grey) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &out, &size);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = 1;
    compress.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<unsigned char> row(size_t(width), grey);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    Bytes jpeg(out, out + size);
    free(out);
    return jpeg;
}

Bytes Png(const Bytes& bitmap, bool headerless, int level = 6) {
    png_tag png{};
    EXPECT_EQ(bitmap_to_png(const_cast<unsigned char*>(bitmap.data()), static_cast<int>(bitmap.size()),
                            headerless, level, &png),
              1);
    Bytes bytes(png.data, png.data + png.size);
    free(png.data);
    return bytes;
}

// ---- PNG reading ---------------------------------------------------------------------------------

struct Decoded {
    unsigned int width = 0, height = 0;
    bool colour = false;
    Bytes pixels;
};

Decoded DecodePng(const Bytes& png) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return d;
    d.colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = d.colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    d.width = image.width;
    d.height = image.height;
    d.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr))
        d.pixels.clear();
    return d;
}

std::vector<std::string> ChunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 8 <= png.size();) {
        uint32_t length = (uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        at += 12 + length;
    }
    return types;
}

// ---- PDF reading ---------------------------------------------------------------------------------

class PdfOutput : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        tolvan::test::ResetLogSwitches(0);
        cmnDisableLog();
    }

    struct Built {
        bool ok = false;
        std::string pdf;
        std::filesystem::path file;
    };

    Built Build(const Bytes* first, int firstType, const Bytes* second, int secondType,
                const std::string* text) {
        char* pdf = reinterpret_cast<char*>(1);
        int size = -1;
        Built built;
        built.ok = tolvan_get_pdf(first ? reinterpret_cast<const char*>(first->data()) : nullptr,
                                  first ? static_cast<int>(first->size()) : 0, firstType,
                                  second ? reinterpret_cast<const char*>(second->data()) : nullptr,
                                  second ? static_cast<int>(second->size()) : 0, secondType,
                                  text ? text->c_str() : nullptr, text ? static_cast<int>(text->size()) : 0,
                                  &pdf, &size);
        if (!built.ok) {
            EXPECT_EQ(pdf, nullptr);
            EXPECT_EQ(size, 0);
            return built;
        }
        built.pdf.assign(pdf, size_t(size));
        built.file = home() / ("doc" + std::to_string(m_Count++) + ".pdf");
        std::ofstream(built.file, std::ios::binary) << built.pdf;
        return built;
    }

    std::string Run(const std::string& command) {
        std::string text;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return text;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
        return text;
    }

    std::string Info(const Built& built) { return Run("pdfinfo '" + built.file.string() + "'"); }

    // Grey pixels of the page rendered at 30 dots per inch: one pixel per 10 page units.
    struct Page {
        int width = 0, height = 0;
        Bytes pixels;
        int at(double xUnits, double yUnitsFromBottom, double pageHeightUnits) const {
            int x = int(xUnits / 10);
            int y = int((pageHeightUnits - yUnitsFromBottom) / 10);
            if (x < 0 || y < 0 || x >= width || y >= height)
                return -1;
            return pixels[size_t(y) * width + x];
        }
    };

    Page Render(const Built& built) {
        const auto prefix = home() / "page";
        Run("pdftoppm -r 30 -gray -singlefile '" + built.file.string() + "' '" + prefix.string() + "'");
        std::ifstream in(prefix.string() + ".pgm", std::ios::binary);
        std::string magic;
        Page page;
        int maximum = 0;
        in >> magic >> page.width >> page.height >> maximum;
        in.get();
        page.pixels.resize(size_t(page.width) * page.height);
        in.read(reinterpret_cast<char*>(page.pixels.data()),
                static_cast<std::streamsize>(page.pixels.size()));
        if (magic != "P5")
            page.width = page.height = 0;
        return page;
    }

    int m_Count = 0;
};

constexpr double kUnitsPerMm = 1 / 0.0847;
constexpr double kA4Width = 595.276 / 72 * 300;
constexpr double kA4Height = 841.89 / 72 * 300;
constexpr double kMargin = 5 * kUnitsPerMm;

} // namespace

// ---- PNG ---------------------------------------------------------------------------------------------

TEST(PngOutput, ColourDibBecomesAnRgbPngTopRowFirst) {
    // Stored bottom-up, blue-green-red: the last stored row is the picture's first.
    Bytes dib = MakeBitmap(3, 2, 24, false, [](int x, int y, int c) {
        return static_cast<unsigned char>(100 * y + 10 * x + c);
    });
    Bytes png = Png(dib, true);
    EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    Decoded d = DecodePng(png);
    ASSERT_TRUE(d.colour);
    ASSERT_EQ(d.width, 3u);
    ASSERT_EQ(d.height, 2u);
    const Bytes expected = {// first row: stored row 1, each pixel red, green, blue
                            102, 101, 100, 112, 111, 110, 122, 121, 120,
                            // second row: stored row 0
                            2, 1, 0, 12, 11, 10, 22, 21, 20};
    EXPECT_EQ(d.pixels, expected);
}

TEST(PngOutput, EightBitDibIsWrittenAsGreyLevelsWhateverItsPalette) {
    Bytes dib =
        MakeBitmap(4, 2, 8, false, [](int x, int y, int) { return static_cast<unsigned char>(40 * y + x); });
    Decoded d = DecodePng(Png(dib, true));
    ASSERT_FALSE(d.colour);
    EXPECT_EQ(d.pixels, (Bytes{40, 41, 42, 43, 0, 1, 2, 3}));
}

TEST(PngOutput, PackedRowsOfAnOddWidthConvertRowForRow) {
    Bytes dib = MakeBitmap(1701, 3, 8, false,
                           [](int x, int y, int) { return static_cast<unsigned char>(x * 7 + y); });
    Decoded d = DecodePng(Png(dib, true));
    ASSERT_EQ(d.width, 1701u);
    ASSERT_EQ(d.height, 3u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 1701; ++x)
            ASSERT_EQ(d.pixels[size_t(y) * 1701 + x], static_cast<unsigned char>(x * 7 + (2 - y)))
                << x << "," << y;
}

TEST(PngOutput, BmpFileImageUsesItsPixelOffset) {
    Bytes bmp = MakeBitmap(2, 2, 24, true,
                           [](int x, int y, int c) { return static_cast<unsigned char>(x + 2 * y + c); });
    Decoded d = DecodePng(Png(bmp, false));
    EXPECT_EQ(d.pixels, (Bytes{4, 3, 2, 5, 4, 3, 2, 1, 0, 3, 2, 1}));
}

TEST(PngOutput, CompressionLevelIsClampedToZeroToNine) {
    Bytes dib =
        MakeBitmap(64, 64, 8, false, [](int x, int y, int) { return static_cast<unsigned char>(x ^ y); });
    const Bytes level0 = Png(dib, true, 0);
    const Bytes level9 = Png(dib, true, 9);
    ASSERT_NE(level0, level9);
    for (auto [asked, expected] : {std::pair{-3, &level0}, {12, &level9}, {0, &level0}}) {
        unsigned char* buffer = nullptr;
        unsigned int size = 0;
        ASSERT_TRUE(linux_bitmap2png(dib.data(), static_cast<int>(dib.size()), true, asked, &buffer, &size));
        EXPECT_EQ(Bytes(buffer, buffer + size), *expected) << "level " << asked;
        free(buffer);
    }
}

TEST(PngOutput, BitmapsThatDoNotFitTheirBlockAreRefused) {
    auto dib = [] { return MakeBitmap(5, 4, 8, false, [](int, int, int) { return 9; }); };
    auto bmp = [] { return MakeBitmap(5, 4, 24, true, [](int, int, int) { return 9; }); };
    struct Case {
        const char* what;
        Bytes bytes;
        bool headerless;
        int length; // -1: the whole block
    };
    std::vector<Case> cases;
    cases.push_back({"one byte short", dib(), true, static_cast<int>(dib().size()) - 1});
    cases.push_back({"header cut", dib(), true, 39});
    cases.push_back({"negative length", dib(), true, -5});
    Bytes bits16 = dib();
    Put16(bits16, 14, 16);
    cases.push_back({"16 bits", bits16, true, -1});
    Bytes bits1 = dib();
    Put16(bits1, 14, 1);
    cases.push_back({"1 bit", bits1, true, -1});
    Bytes zeroWidth = dib();
    Put32(zeroWidth, 4, 0);
    cases.push_back({"no width", zeroWidth, true, -1});
    Bytes topDown = dib();
    Put32(topDown, 8, static_cast<uint32_t>(-4));
    cases.push_back({"top-down", topDown, true, -1});
    Bytes huge = dib();
    Put32(huge, 4, 0x7FFFFFFF);
    Put32(huge, 8, 0x7FFFFFFF);
    cases.push_back({"huge", huge, true, -1});
    Bytes notBm = bmp();
    notBm[0] = 'X';
    cases.push_back({"no BM", notBm, false, -1});
    Bytes farOffset = bmp();
    Put32(farOffset, 10, 1000000);
    cases.push_back({"pixel offset outside", farOffset, false, -1});
    cases.push_back({"file image cut", bmp(), false, static_cast<int>(bmp().size()) - 3});
    for (Case& c : cases) {
        png_tag png{};
        int length = c.length == -1 ? static_cast<int>(c.bytes.size()) : c.length;
        EXPECT_EQ(bitmap_to_png(c.bytes.data(), length, c.headerless, 6, &png), -1) << c.what;
        EXPECT_EQ(png.data, nullptr) << c.what;
        unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
        unsigned int size = 7;
        EXPECT_FALSE(linux_bitmap2png(c.bytes.data(), length, c.headerless, 6, &buffer, &size)) << c.what;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(buffer, reinterpret_cast<unsigned char*>(1)) << "left as it was";
    }
    EXPECT_EQ(bitmap_to_png(nullptr, 100, true, 6, nullptr), -1);
    Bytes good = dib();
    EXPECT_EQ(bitmap_to_png(good.data(), static_cast<int>(good.size()), true, 6, nullptr), -6);
}

TEST(PngOutput, PngSignatureTest) {
    Bytes png = Png(MakeBitmap(2, 2, 8, false, [](int, int, int) { return 1; }), true);
    EXPECT_TRUE(png_is_png(png.data(), static_cast<int>(png.size())));
    EXPECT_TRUE(png_is_png(png.data(), 24));
    EXPECT_FALSE(png_is_png(png.data(), 23));
    Bytes renamed = png;
    memcpy(renamed.data() + 12, "IDAT", 4);
    EXPECT_FALSE(png_is_png(renamed.data(), static_cast<int>(renamed.size())));
    EXPECT_FALSE(png_is_png(nullptr, 100));
}

TEST(PngOutput, BitmapViewReadsItsHeader) {
    Bytes bmp = MakeBitmap(7, 3, 8, true, [](int, int, int) { return 0; });
    bpm_tag* view = bitmap_new_from_memory(bmp.data(), static_cast<int>(bmp.size()), false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bitmap_get_width(view), 7);
    EXPECT_EQ(bitmap_get_height(view), 3);
    EXPECT_EQ(bitmap_get_bit_per_pixel(view), 8);
    EXPECT_EQ(bitmap_get_size(view), static_cast<int>(bmp.size()));
    EXPECT_EQ(bitmap_get_data_address(view), bmp.data() + 14 + 40 + 1024);
    ASSERT_TRUE(bitmap_set_rows_ptr(view, true));
    EXPECT_EQ(view->rows[0], bmp.data() + 1078 + 14);
    ASSERT_TRUE(bitmap_set_rows_ptr(view, false));
    EXPECT_EQ(view->rows[0], bmp.data() + 1078);
    bitmap_free(view);
    bitmap_free(nullptr);
    EXPECT_EQ(bitmap_get_width(nullptr), 0);
    EXPECT_EQ(bitmap_get_data_address(nullptr), nullptr);
}

// ---- PDF ---------------------------------------------------------------------------------------------

TEST_F(PdfOutput, TextAloneSitsTopMarginAndFontSizeBelowThePageTop) {
    const std::string text = "Deposit 4711";
    Built built = Build(nullptr, 0, nullptr, 0, &text);
    ASSERT_TRUE(built.ok);
    std::string info = Info(built);
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Tolvan"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Tolvan"), std::string::npos) << info;
    std::string content = PageContent(built.pdf);
    EXPECT_NE(content.find("0.24 0 0 0.24 0 0 cm"), std::string::npos) << content;
    TextLine line = Text(content);
    EXPECT_EQ(line.text, text);
    EXPECT_NEAR(line.fontSize, 5 * kUnitsPerMm, 0.01);
    EXPECT_NEAR(line.x, kMargin, 0.01);
    EXPECT_NEAR(line.y, kA4Height - kMargin - 5 * kUnitsPerMm, 0.05);
    EXPECT_NE(Run("pdftotext '" + built.file.string() + "' -").find(text), std::string::npos);
}

TEST_F(PdfOutput, TwoImagesAndATextFillTheWidthAndStackDownwards) {
    pdf_set_interspace(10);
    pdf_set_top_margin(8);
    const Bytes black = PlainBmp(200, 100, 0);
    const Bytes grey = MakeJpeg(100, 25, 128);
    const std::string text = "Below the images";
    Built built = Build(&black, 0, &grey, 1, &text);
    pdf_set_interspace(5);
    pdf_set_top_margin(5);
    ASSERT_TRUE(built.ok);
    const double top = 8 * kUnitsPerMm;
    const double interspace = 10 * kUnitsPerMm;
    const double width = kA4Width - 2 * kMargin;
    std::vector<Placement> images = Images(PageContent(built.pdf));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(images[0].width, width, 0.05);
    EXPECT_NEAR(images[0].height, width / 2, 0.05);
    EXPECT_NEAR(images[0].x, kMargin, 0.01);
    EXPECT_NEAR(images[0].y, kA4Height - top - width / 2, 0.1);
    EXPECT_NEAR(images[1].height, width / 4, 0.05);
    EXPECT_NEAR(images[1].y, images[0].y - (interspace + width / 4), 0.1);
    TextLine line = Text(PageContent(built.pdf));
    // The gap above the text is the top margin, not the interspace.
    EXPECT_NEAR(line.y, images[1].y - (top + 5 * kUnitsPerMm), 0.1);

    Page page = Render(built);
    ASSERT_NEAR(page.width, 248, 1);
    EXPECT_LT(page.at(kA4Width / 2, images[0].y + images[0].height / 2, kA4Height), 30)
        << "black first image";
    int middle = page.at(kA4Width / 2, images[1].y + images[1].height / 2, kA4Height);
    EXPECT_GT(middle, 100);
    EXPECT_LT(middle, 160) << "grey second image";
    EXPECT_GT(page.at(kA4Width / 2, images[0].y + images[0].height + 20, kA4Height), 240) << "white above it";
    EXPECT_GT(page.at(kA4Width / 2, images[1].y - interspace / 2, kA4Height), 240) << "white interspace";
}

TEST_F(PdfOutput, PngImageIsPlacedLikeTheOthers) {
    const Bytes png = Png(MakeBitmap(50, 50, 8, false, [](int, int, int) { return 0; }), true);
    Built built = Build(&png, 2, nullptr, 0, nullptr);
    ASSERT_TRUE(built.ok);
    std::vector<Placement> images = Images(PageContent(built.pdf));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NEAR(images[0].height, kA4Width - 2 * kMargin, 0.05) << "square";
    Page page = Render(built);
    EXPECT_LT(page.at(kA4Width / 2, images[0].y + images[0].height / 2, kA4Height), 30);
}

TEST_F(PdfOutput, MarginsWiderThanThePageFailTheBuild) {
    pdf_set_left_margin(150);
    pdf_set_right_margin(150);
    const Bytes black = PlainBmp(10, 10, 0);
    Built built = Build(&black, 0, nullptr, 0, nullptr);
    pdf_set_left_margin(5);
    pdf_set_right_margin(5);
    EXPECT_FALSE(built.ok);
}

TEST_F(PdfOutput, UnknownImageTypeAloneGivesAValidEmptyPage) {
    const Bytes black = PlainBmp(10, 10, 0);
    Built built = Build(&black, 3, nullptr, 0, nullptr);
    ASSERT_TRUE(built.ok);
    EXPECT_NE(Info(built).find("Pages:           1"), std::string::npos);
    EXPECT_TRUE(Images(PageContent(built.pdf)).empty());
}

TEST_F(PdfOutput, ImagesThatCannotBeReadFailTheBuild) {
    const Bytes garbage(500, 0x42);
    Bytes truncated = PlainBmp(100, 100, 0);
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(Build(&garbage, 0, nullptr, 0, nullptr).ok) << "not a BMP";
    EXPECT_FALSE(Build(&truncated, 0, nullptr, 0, nullptr).ok) << "rows beyond the bytes given";
    EXPECT_FALSE(Build(&garbage, 1, nullptr, 0, nullptr).ok) << "not a JPEG";
    EXPECT_FALSE(Build(&garbage, 2, nullptr, 0, nullptr).ok) << "not a PNG";
    // A PNG whose chunks are sound but whose compressed rows are not: the PDF library would end the
    // process on it.
    Bytes png =
        Png(MakeBitmap(8, 8, 8, false, [](int x, int, int) { return static_cast<unsigned char>(x); }), true);
    size_t idat = std::string(png.begin(), png.end()).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    uint32_t length =
        (uint32_t(png[idat - 4]) << 24) | (png[idat - 3] << 16) | (png[idat - 2] << 8) | png[idat - 1];
    png[idat + 4 + length - 1] ^= 0x55; // the zlib checksum
    uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + idat, length + 4));
    for (int i = 0; i < 4; ++i)
        png[idat + 4 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    EXPECT_FALSE(Build(&png, 2, nullptr, 0, nullptr).ok) << "rows that do not inflate";
    const std::string text = "x";
    char* pdf = nullptr;
    int size = 0;
    EXPECT_FALSE(tolvan_get_pdf(nullptr, -1, 0, nullptr, 0, 0, text.c_str(), 1, &pdf, &size));
    EXPECT_FALSE(tolvan_get_pdf(nullptr, 0, 0, nullptr, 0, 0, text.c_str(), -1, &pdf, &size));
    EXPECT_FALSE(tolvan_get_pdf(nullptr, 0, 0, nullptr, 0, 0, text.c_str(), 1, nullptr, &size));
}

TEST_F(PdfOutput, PageSizeAndOrientationOutOfRangeAreIgnored) {
    const std::string text = "size";
    pdf_format_page_size(12);
    pdf_format_page_orientation(2);
    EXPECT_NE(Info(Build(nullptr, 0, nullptr, 0, &text)).find("595.276 x 841.89 pts (A4)"),
              std::string::npos);
    pdf_format_page_size(0);
    pdf_format_page_orientation(1);
    std::string info = Info(Build(nullptr, 0, nullptr, 0, &text));
    pdf_format_page_size(3);
    pdf_format_page_orientation(0);
    EXPECT_NE(info.find("Page size:       792 x 612 pts"), std::string::npos) << info;
}

TEST_F(PdfOutput, TextsAreCopiedUpToTheirLengthOrFirstNul) {
    pdf_set_creator_string("Scanner\0hidden", 14);
    pdf_set_producer_string("Producer text", 4);
    pdf_set_producer_string("ignored", -1);
    const std::string text("Hello\0World", 11);
    Built built = Build(nullptr, 0, nullptr, 0, &text);
    pdf_set_creator_string("Tolvan", 6);
    pdf_set_producer_string("Tolvan", 6);
    ASSERT_TRUE(built.ok);
    std::string info = Info(built);
    EXPECT_NE(info.find("Creator:         Scanner\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Prod\n"), std::string::npos) << info;
    EXPECT_EQ(Text(PageContent(built.pdf)).text, "Hello");
}

TEST_F(PdfOutput, FontSizeIsSetInMillimetres) {
    pdf_set_font_dim(10);
    const std::string text = "big";
    Built built = Build(nullptr, 0, nullptr, 0, &text);
    pdf_set_font_dim(5);
    EXPECT_NEAR(Text(PageContent(built.pdf)).fontSize, 10 * kUnitsPerMm, 0.01);
}

TEST_F(PdfOutput, NextBuildReplacesTheResultAndAFailedOneLeavesNone) {
    const std::string first = "first";
    const std::string second = "second";
    Built one = Build(nullptr, 0, nullptr, 0, &first);
    Built two = Build(nullptr, 0, nullptr, 0, &second);
    ASSERT_TRUE(one.ok);
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(Text(PageContent(two.pdf)).text, "second");
    pdf_set_left_margin(300);
    const Bytes black = PlainBmp(10, 10, 0);
    EXPECT_FALSE(Build(&black, 0, nullptr, 0, nullptr).ok);
    pdf_set_left_margin(5);
}
