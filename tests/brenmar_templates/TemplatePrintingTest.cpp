// Print columns against a per-dot reference: the 12-dot and the graphic printer of the RE240 with
// their positions, head variants and the upside-down send, inversion of partial rows, and the
// VU30's upward placement.

#include "TemplateFixture.h"

#include "ScannerLQ23xDeviceTemplate.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include <sys/mman.h>

using namespace brmtest;
using brm::tpl::Put16;

namespace {

using LqPrinting = TemplateTest;

// A one-bit bitmap with 4-byte aligned rows; `ink(r, c)` tells the dots.
struct Bitmap {
    unsigned width, height, rowBytes;
    std::vector<uint8_t> bits;
    Bitmap(unsigned w, unsigned h, uint32_t seed) : width(w), height(h), rowBytes(((w + 31) / 8) & ~3u) {
        bits.assign(size_t(rowBytes) * h, 0xFF);
        std::mt19937 random(seed);
        for (unsigned r = 0; r < h; ++r)
            for (unsigned c = 0; c < w; ++c)
                if (random() % 3 == 0)
                    bits[r * rowBytes + c / 8] &= uint8_t(~(0x80u >> (c % 8)));
    }
    bool Ink(unsigned r, unsigned c) const { return (bits[r * rowBytes + c / 8] & (0x80u >> (c % 8))) == 0; }
};

bool Dot(const uint8_t* buffer, unsigned column, unsigned bytes, unsigned dot) {
    return (buffer[column * bytes + dot / 8] >> (dot % 8)) & 1;
}

TEST_F(LqPrinting, TwelveDotColumnsRunLeftFromTheirStart) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    Put16(t.records.printer, 0, 4 << 1); // density 4: 29 columns per 100 units
    const Bitmap b(40, 12, 1);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(b.bits.data()), b.width, b.height, 100, 1), 1);
    EXPECT_EQ(t.printMode, 1);
    for (unsigned column = 0; column < 200; ++column)
        for (unsigned dot = 0; dot < 16; ++dot) {
            // Column c of the bitmap lands in 29 - c; only 29 columns fit before column 0.
            const bool expected = column >= 1 && column <= 29 && dot < 12 && b.Ink(dot, 29 - column);
            ASSERT_EQ(Dot(t.printBuffer, column, 2, dot), expected) << column << " " << dot;
        }
    // Inverted, 5 rows: the missing rows of the group stay blank.
    const Bitmap five(8, 5, 2);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(five.bits.data()), 8, 5, 100, 1 | 2), 1);
    for (unsigned c = 0; c < 8; ++c)
        for (unsigned dot = 0; dot < 16; ++dot)
            EXPECT_EQ(Dot(t.printBuffer, 29 - c, 2, dot), dot < 5 && !five.Ink(dot, c)) << c << " " << dot;
    // An empty bitmap only starts a new print; a position past the buffer lands in its last column.
    t.printMode = 0;
    ASSERT_EQ(t.SetBmpToPrint(nullptr, 0, 0, 0, 1), 1);
    EXPECT_EQ(t.printMode, 1);
    for (unsigned i = 0; i < ScannerLQ24xDeviceTemplate::kPrintBufferSize; ++i)
        ASSERT_EQ(t.printBuffer[i], 0) << i;
    const Bitmap one(1, 12, 3);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(one.bits.data()), 1, 12, 4000000000u, 0), 1);
    for (unsigned dot = 0; dot < 12; ++dot)
        EXPECT_EQ(Dot(t.printBuffer, 30669, 2, dot), one.Ink(dot, 0));
}

TEST_F(LqPrinting, TheGraphicPrinterSendsTallBitmapsUpsideDown) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240, "AB2DEFGHIJKLMNOP");
    Re240& t = OpenRe240();
    t.UpdScannerFeatures(0);
    ASSERT_EQ(t.printHeadHeight, 160u);
    ASSERT_EQ(t.printHeadVariant, 2u);
    Put16(t.records.printer, 0, 4 << 1);
    // A text line: 2-byte columns at 29 + 18, print mode 1.
    const Bitmap text(10, 12, 4);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(text.bits.data()), 10, 12, 100, 1), 1);
    for (unsigned c = 0; c < 10; ++c)
        for (unsigned dot = 0; dot < 12; ++dot)
            ASSERT_EQ(Dot(t.printBuffer, 47 - c, 2, dot), text.Ink(dot, c));
    // A 160-row bitmap: factor 118, 20-byte columns, variant 2 prints only the last 80 dots.
    const Bitmap tall(24, 160, 5);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(tall.bits.data()), 24, 160, 100, 1), 1);
    EXPECT_EQ(t.printMode, 0);
    for (unsigned c = 0; c < 24; ++c)
        for (unsigned dot = 0; dot < 160; ++dot)
            ASSERT_EQ(Dot(t.printBuffer, 118 - c, 20, dot), dot >= 80 && tall.Ink(dot, c)) << c << " " << dot;
    t.statusRequestFeature = 0;
    t.confirmedPrintMode = 1; // as a start-up leaves it
    Sim().ClearLog();
    ASSERT_EQ(t.SendPrintData(), 1);
    // Print mode 0 first, then the request and the columns turned: dot d goes to 159 - d.
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 16, 0}}));
    std::vector<uint8_t> sent(70000);
    uint32_t length = 0;
    ASSERT_EQ(Sim().GetPrintData(board, sent.data(), uint32_t(sent.size()), &length), 1);
    ASSERT_GE(length, ScannerLQ24xDeviceTemplate::kPrintBufferSize);
    for (unsigned c = 0; c < 24; ++c)
        for (unsigned dot = 0; dot < 160; ++dot)
            ASSERT_EQ(Dot(sent.data(), 118 - c, 20, 159 - dot), dot >= 80 && tall.Ink(dot, c))
                << c << " " << dot;
    EXPECT_EQ(t.confirmedPrintMode, 0);
}

TEST_F(LqPrinting, TextThroughTheFont) {
    std::filesystem::copy_file(BRENMAR_PRINTER_FONT, "Lq200_IJAsciiFont.bin");
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    // The font the ini names is loaded with the settings; here the default one is loaded directly.
    char font[] = "Lq200_IJAsciiFont.bin";
    ASSERT_EQ(t.printerText->InitProprietaryFont(font, 0), 1);
    unsigned char text[] = "AB";
    ASSERT_EQ(t.StringToPrint(text, 2, 100, 1), 1);
    // The renderer's bitmap, a set bit a dot, placed like any bitmap with the invert bit flipped.
    auto referenceHolder = std::make_unique<Re240>(&pipe24x_);
    Re240& reference = *referenceHolder;
    ASSERT_EQ(reference.printerText->InitProprietaryFont(font, 0), 1);
    unsigned width = 0, height = 0;
    ASSERT_EQ(reference.printerText->FromStringToBmp(text, 2, &width, &height, 1), 1);
    EXPECT_EQ(width, 20u);
    EXPECT_EQ(height, 12u);
    ASSERT_EQ(reference.SetBmpToPrint(const_cast<uint8_t*>(reference.printerText->Bitmap()), width, height,
                                      100, 1 | 2),
              1);
    EXPECT_EQ(std::vector<uint8_t>(t.printBuffer, t.printBuffer + 200),
              std::vector<uint8_t>(reference.printBuffer, reference.printBuffer + 200));
    bool any = false;
    for (unsigned i = 0; i < 200; ++i)
        any = any || t.printBuffer[i] != 0;
    EXPECT_TRUE(any);

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& v = OpenVu30();
    ASSERT_EQ(v.StringToPrint(text, 2, 0, 1), 1);
    // Density 0 at position 100 gives column 10 on the RE240: ten columns, running left.
    for (unsigned c = 0; c < 10; ++c)
        EXPECT_EQ(v.printBuffer[2 * c] | v.printBuffer[2 * c + 1] << 8,
                  reference.printBuffer[2 * (10 - c)] | reference.printBuffer[2 * (10 - c) + 1] << 8)
            << c;
}

TEST_F(LqPrinting, Vu30ColumnsRunUpwardsFromOneBeforeTheirStart) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.records.printer[0] = 4 << 1;
    const Bitmap b(20, 16, 6);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(b.bits.data()), b.width, b.height, 100, 1), 1);
    for (unsigned column = 0; column < 100; ++column)
        for (unsigned dot = 0; dot < 16; ++dot) {
            const bool expected = column >= 28 && column < 48 && dot < 12 && b.Ink(dot, column - 28);
            ASSERT_EQ(Dot(t.printBuffer, column, 2, dot), expected) << column << " " << dot;
        }
    // Position 0: from column 0; a height of 0 places blank columns.
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(b.bits.data()), b.width, b.height, 0, 1), 1);
    for (unsigned dot = 0; dot < 12; ++dot)
        EXPECT_EQ(Dot(t.printBuffer, 0, 2, dot), b.Ink(dot, 0));
    ASSERT_EQ(t.SetBmpToPrint(nullptr, 5, 0, 0, 0), 1);
    for (unsigned c = 0; c < 5; ++c)
        EXPECT_EQ(t.printBuffer[2 * c] | t.printBuffer[2 * c + 1], 0);
}

TEST_F(LqPrinting, Vu30RearEndorsementIsSentMirrored) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.records.printer[0] = 4 << 1; // 29 columns per 100 units
    const Bitmap b(20, 12, 7);
    ASSERT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(b.bits.data()), b.width, b.height, 0, 1), 1);
    std::vector<uint8_t> sent(80000);
    // A document in the track, fed the usual way round: the print is a rear endorsement.
    struct Case {
        int scanMode;
        unsigned length, steps, perMetre, columns;
    };
    // Without a step count per metre the length is unknown: nothing is mirrored in.
    for (const Case& c : {Case{0, 100, 0, 0, 29}, Case{3, 0, 457, 4000, 72}, Case{3, 0, 300, 4000, 5000},
                          Case{3, 0, 700, 0, 0}}) {
        t.settings.scanMode = c.scanMode;
        t.documentLength = c.length;
        brm::tpl::Put16(t.records.scanCfg, 2, uint16_t(c.steps));
        brm::tpl::Put16(t.records.motor, 0, uint16_t(c.perMetre));
        t.records.status[0] = 0;
        t.records.status[2] = 0x02;
        ASSERT_EQ(Sim().GetPrintData(board, nullptr, 0, nullptr), 1);
        uint32_t before = 0, after = 0;
        ASSERT_EQ(Sim().GetPrintData(board, nullptr, 0, &before), 1);
        ASSERT_EQ(t.SendPrintData(), 1);
        ASSERT_EQ(Sim().GetPrintData(board, sent.data(), uint32_t(sent.size()), &after), 1);
        ASSERT_GE(after - before, BRMLq100::kPrintBufferSize);
        ASSERT_LE(after, sent.size()) << before;
        const uint8_t* got = sent.data() + before;
        for (unsigned column = 0; column < 5000; ++column) {
            const unsigned source = c.columns - 1 - column; // column i of the print goes to P - 1 - i
            const bool inside = column < c.columns && source < 20;
            for (unsigned dot = 0; dot < 12; ++dot)
                ASSERT_EQ(Dot(got, column, 2, dot), inside && b.Ink(dot, source))
                    << c.columns << " " << column;
        }
    }
    // Fed the other way round: sent as it is.
    t.records.status[0] = 0x08;
    uint32_t before = 0, after = 0;
    ASSERT_EQ(Sim().GetPrintData(board, nullptr, 0, &before), 1);
    ASSERT_EQ(t.SendPrintData(), 1);
    ASSERT_EQ(Sim().GetPrintData(board, sent.data(), uint32_t(sent.size()), &after), 1);
    EXPECT_EQ(std::memcmp(sent.data() + before, t.printBuffer, 40), 0);
}

// The 23x's 12-dot head: the Lq230's columns run downwards from one before their start, the Za440's
// upwards; the density comes from the 16-bit printer flags; the buffer goes out whole with each print.
TEST_F(LqPrinting, Lq23xColumnsRunDownwardsOrUpwardsByModel) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    ScannerLQ23xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    auto lq230 = std::make_unique<Lq230>(&pipe);
    auto za440 = std::make_unique<Za440>(&pipe);
    const Bitmap b(20, 16, 7);
    for (ScannerLQ23xDeviceTemplate* t : {static_cast<ScannerLQ23xDeviceTemplate*>(lq230.get()),
                                          static_cast<ScannerLQ23xDeviceTemplate*>(za440.get())}) {
        const bool upwards = t->modelDirection != 0;
        SCOPED_TRACE(upwards);
        Put16(t->records.printer, 0, 0x0100 | 4 << 1); // density 4 (29 per 100), a bit above the density
        ASSERT_EQ(t->SetBmpToPrint(const_cast<uint8_t*>(b.bits.data()), b.width, b.height, 100, 1), 1);
        // S = 29: the first column at 28, then down to 9 or up to 47.
        for (unsigned column = 0; column < 100; ++column)
            for (unsigned dot = 0; dot < 16; ++dot) {
                const int source = upwards ? int(column) - 28 : 28 - int(column);
                const bool expected = source >= 0 && source < 20 && dot < 12 && b.Ink(dot, unsigned(source));
                ASSERT_EQ(Dot(t->printBuffer, column, 2, dot), expected) << column << " " << dot;
            }
        // The buffer is sent whole after its request record.
        uint32_t before = 0;
        ASSERT_EQ(Sim().GetPrintData(board, nullptr, 0, &before), 1);
        Sim().ClearLog();
        ASSERT_EQ(t->SendPrintData(), 1);
        EXPECT_EQ(SentIds(), (std::vector<int>{0x27}));
        std::vector<uint8_t> sent(before + 20000);
        uint32_t length = 0;
        ASSERT_EQ(Sim().GetPrintData(board, sent.data(), uint32_t(sent.size()), &length), 1);
        ASSERT_EQ(length, before + 10048); // padded to whole 64-byte packets
        EXPECT_EQ(std::memcmp(sent.data() + before, t->printBuffer, 10000), 0);
        EXPECT_TRUE(std::all_of(sent.begin() + before + 10000, sent.begin() + before + 10048,
                                [](uint8_t v) { return v == 0; }));
    }
    // A text through the default font is placed as a bitmap with its dots as ink.
    std::filesystem::copy_file(BRENMAR_PRINTER_FONT, brm::PrinterString::kDefaultFont);
    EXPECT_EQ(lq230->StringToPrint(reinterpret_cast<unsigned char*>(const_cast<char*>("A")), 1, 100, 1), 1);
    unsigned dots = 0;
    for (unsigned column = 0; column < 29; ++column)
        for (unsigned dot = 0; dot < 12; ++dot)
            dots += Dot(lq230->printBuffer, column, 2, dot);
    EXPECT_GT(dots, 10u);
    pipe.Close();
}

// A bitmap far wider than the buffer: its rows are laid 512 MiB apart (address space only, read as
// zeros, that is ink everywhere). Only the columns that reach the buffer are turned and placed.
TEST_F(LqPrinting, ABitmapWiderThan32BitRowArithmeticPrintsItsFirstColumns) {
    const unsigned width = 0xFFFFFFF0u, height = 12;
    const size_t rowBytes = ((size_t(width) + 31) / 8) & ~size_t(3);
    const size_t bytes = rowBytes * height;
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED)
        GTEST_SKIP() << "no address space for the wide bitmap";
    auto* bits = static_cast<unsigned char*>(map);
    {
        AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        Put16(t.records.printer, 0, 4 << 1);
        ASSERT_EQ(t.SetBmpToPrint(bits, width, height, 100, 1), 1);
        // Columns 29 down to 1, every one of the 12 dots.
        for (unsigned column = 0; column < 40; ++column)
            for (unsigned dot = 0; dot < 16; ++dot)
                ASSERT_EQ(Dot(t.printBuffer, column, 2, dot), column >= 1 && column <= 29 && dot < 12)
                    << column << " " << dot;
    }
    {
        AttachBoard(LQSCANNERSIM_BOARD_VU30);
        BRMLq100& v = OpenVu30();
        ASSERT_EQ(v.SetBmpToPrint(bits, width, height, 0, 1), 1);
        for (unsigned column = 0; column < 5000; ++column)
            ASSERT_EQ(v.printBuffer[2 * column] | v.printBuffer[2 * column + 1] << 8, 0x0FFF) << column;
    }
    munmap(map, bytes);
}

// The 23x renders its texts with the font its ini names, as the 1xx does.
TEST_F(LqPrinting, Lq23xTextsUseTheFontTheIniNames) {
    AttachBoard(LQSCANNERSIM_BOARD_23X);
    ScannerLQ23xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    auto lq230 = std::make_unique<Lq230>(&pipe);
    // Only the named font is there, not the default one.
    std::filesystem::copy_file(BRENMAR_PRINTER_FONT, "named-font.bin");
    ASSERT_FALSE(std::filesystem::exists(brm::PrinterString::kDefaultFont));
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem("[Scanner]\nPRINTER Font 12dot=named-font.bin\n", "Scanner", ""), 1);
    ASSERT_EQ(lq230->LoadFromIniMem(ini), 1);
    Put16(lq230->records.printer, 0, 4 << 1);
    ASSERT_EQ(lq230->StringToPrint(reinterpret_cast<unsigned char*>(const_cast<char*>("A")), 1, 100, 1), 1);
    unsigned dots = 0;
    for (unsigned column = 0; column < 29; ++column)
        for (unsigned dot = 0; dot < 12; ++dot)
            dots += Dot(lq230->printBuffer, column, 2, dot);
    EXPECT_GT(dots, 10u);
    pipe.Close();
}

// A system font chosen for the 24x's texts cannot be rendered: texts fail and leave the print as it
// was, until a name that is empty or too long brings the proprietary font back.
TEST_F(LqPrinting, AChosenSystemFontFailsTextsUntilItIsCleared) {
    std::filesystem::copy_file(BRENMAR_PRINTER_FONT, "Lq200_IJAsciiFont.bin");
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(Apply(t, "PRINTER Density=4\n"), 1);
    unsigned char text[] = "AB";
    ASSERT_EQ(t.StringToPrint(text, 2, 100, 1), 1);
    const std::vector<uint8_t> printed(t.printBuffer, t.printBuffer + 200);
    unsigned char sans[] = "Sans";
    ASSERT_EQ(t.SetFont_StringToPrint(sans, 10, 0, 0), 1);
    EXPECT_EQ(t.StringToPrint(text, 2, 300, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(t.printBuffer, t.printBuffer + 200), printed);
    std::string tooLong(129, 'f');
    for (unsigned char* name : {reinterpret_cast<unsigned char*>(tooLong.data()), sans}) {
        ASSERT_EQ(t.SetFont_StringToPrint(name, 10, 0, 0), 1);
        EXPECT_EQ(t.StringToPrint(text, 2, 100, 1), name == sans ? 0 : 1);
    }
    unsigned char empty[] = "";
    ASSERT_EQ(t.SetFont_StringToPrint(empty, 10, 0, 0), 1);
    ASSERT_EQ(t.StringToPrint(text, 2, 100, 1), 1);
    EXPECT_EQ(std::vector<uint8_t>(t.printBuffer, t.printBuffer + 200), printed);
}

} // namespace
