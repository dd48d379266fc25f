// Validation against the strict bitonal profile: each rule's findings, sorted into the three lists.

#include "TiffFixtures.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pellix::test::tiff;
using B = TiffBuilder;
using Texts = std::vector<std::string>;

namespace {

struct Findings {
    Texts cannot, can, variants;
    bool operator==(const Findings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Findings& f) {
    auto list = [&](const char* name, const Texts& texts) {
        out << name << ":";
        for (const std::string& t : texts)
            out << " <" << t << ">";
        out << "\n";
    };
    list("cannot", f.cannot);
    list("can", f.can);
    list("variants", f.variants);
    return out;
}

Findings FindingsOf(ZuvuvAvizValidator& v) {
    Findings f;
    for (int i = 1; i <= v.CannotConvertMsgCount(); ++i)
        f.cannot.push_back(v.GetCannotConvertMsg(i));
    for (int i = 1; i <= v.CanConvertMsgCount(); ++i)
        f.can.push_back(v.GetCanConvertMsg(i));
    for (int i = 1; i <= v.VariantMsgCount(); ++i)
        f.variants.push_back(v.GetVariantMsg(i));
    return f;
}

B CompliantFile() {
    const G4Sample& sample = SmallG4Sample();
    B b;
    b.pages.push_back(CompliantPage(sample.strip, sample.image.width, sample.image.height));
    return b;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

TEST(StrictTiffValidation, EachRuleSortsItsFindingsIntoTheRightList) {
    struct Case {
        const char* name;
        std::function<void(B&)> change;
        Findings expected;
        std::function<void(Bytes&)> patch = nullptr;
    };
    auto page = [](B& b) -> B::Page& { return b.pages[0]; };
    const std::vector<Case> cases = {
        {"a compliant file", [](B&) {}, {}},
        {"optional tags left out",
         [&](B& b) {
             for (uint16_t tag : {254, 258, 263, 266, 274, 277, 293, 296})
                 RemoveEntry(page(b), tag);
         },
         {}},
        {"Photometric 1", [&](B& b) { SetEntry(page(b), B::Short(262, {1})); },
         {{}, {}, {"[262] Photometric tag value is a variant (1)"}}},
        {"Fill Order 2", [&](B& b) { SetEntry(page(b), B::Short(266, {2})); },
         {{}, {}, {"[266] Fill Order tag value is a variant (2)"}}},
        {"Orientation 3", [&](B& b) { SetEntry(page(b), B::Short(274, {3})); },
         {{}, {}, {"[274] Orientation tag value is a variant (3)"}}},
        {"Orientation 4", [&](B& b) { SetEntry(page(b), B::Short(274, {4})); },
         {{}, {}, {"[274] Orientation tag value is a variant (4)"}}},
        {"Orientation 2", [&](B& b) { SetEntry(page(b), B::Short(274, {2})); },
         {{"[274] Orientation tag value is invalid (2)"}, {}, {}}},
        {"a second page", [](B& b) { b.pages.push_back(b.pages[0]); },
         {{}, {"Next IFD offset is invalid ({second})"}, {}}},
        {"tags 256, 273, then 257",
         [&](B& b) {
             auto& e = page(b).entries;
             B::Entry offsets = *FindEntry(page(b), 273);
             RemoveEntry(page(b), 273);
             e.insert(e.begin() + 2, offsets);
         },
         {{}, {"Tag IDs are not in increasing order"}, {}}},
        {"a repeated tag",
         [&](B& b) {
             auto& e = page(b).entries;
             auto at = e.begin() + 5; // Photometric
             e.insert(at + 1, *at);
         },
         {{}, {"Tag IDs are not in increasing order"}, {}}},
        {"a Software tag", [&](B& b) { SetEntry(page(b), B::Ascii(305, "scanner 1.0")); },
         {{}, {"\"[305] Software\" is an extra tag"}, {}}},
        {"a private tag", [&](B& b) { SetEntry(page(b), B::Long(34604, {1})); },
         {{}, {"\"34604\" is an extra tag"}, {}}},
        {"Image Width as SSHORT", [&](B& b) { SetEntry(page(b), B::Typed(256, 8, {320})); },
         {{}, {"\"[256] Image Width\" tag has an invalid data type (TIFF_SSHORT (16 bits))"}, {}}},
        {"Compression as LONG", [&](B& b) { SetEntry(page(b), B::Long(259, {4})); },
         {{}, {"\"[259] Compression\" tag has an invalid data type (TIFF_LONG (32 bits))"}, {}}},
        {"Image Length as SBYTE", [&](B& b) { SetEntry(page(b), B::Typed(257, 6, {120})); },
         {{}, {"\"[257] Image Length\" tag has an invalid data type (TIFF_SBYTE (8 bits))"}, {}}},
        {"Compression as BYTE", [&](B& b) { SetEntry(page(b), B::Typed(259, 1, {4})); },
         {{}, {"\"[259] Compression\" tag has an invalid data type (TIFF_BYTE)"}, {}}},
        {"Rows per Strip as SLONG", [&](B& b) { SetEntry(page(b), B::Typed(278, 9, {120})); },
         {{}, {"\"[278] Rows per Strip\" tag has an invalid data type (TIFF_SLONG (32 bits))"}, {}}},
        {"T6 Options as UNDEFINED", [&](B& b) { SetEntry(page(b), B::Typed(293, 7, {0})); },
         {{"\"[293] T6 Options\" tag has an invalid data type (TIFF_UNDEFINED (8 bits))"}, {}, {}}},
        {"Fill Order as FLOAT", [&](B& b) { SetEntry(page(b), B::Typed(266, 11, {1})); },
         {{"\"[266] Fill Order\" tag has an invalid data type (TIFF_FLOAT (32-bit floating point))"}, {}, {}}},
        {"X-Resolution as LONG", [&](B& b) { SetEntry(page(b), B::Long(282, {200})); },
         {{"\"[282] X-Resolution\" tag has an invalid data type (TIFF_LONG (32 bits))",
           "[282] X-Resolution tag value is invalid (200)"},
          {},
          {}}},
        {"Photometric as RATIONAL", [&](B& b) { SetEntry(page(b), B::Rational(262, 0, 1)); },
         {{"\"[262] Photometric\" tag has an invalid data type (TIFF_RATIONAL)",
           "[262] Photometric tag value is invalid (0/1)"},
          {},
          {}}},
        {"Image Width missing", [&](B& b) { RemoveEntry(page(b), 256); },
         {{"\"[256] Image Width\" required tag is missing"}, {}, {}}},
        {"Rows per Strip and Y-Resolution missing",
         [&](B& b) {
             RemoveEntry(page(b), 283);
             RemoveEntry(page(b), 278);
         },
         {{"\"[278] Rows per Strip\" required tag is missing", "\"[283] Y-Resolution\" required tag is missing"},
          {},
          {}}},
        {"X-Resolution 400/2", [&](B& b) { SetEntry(page(b), B::Rational(282, 400, 2)); }, {}},
        {"X-Resolution 481/2", [&](B& b) { SetEntry(page(b), B::Rational(282, 481, 2)); }, {}},
        {"X-Resolution 240/1", [&](B& b) { SetEntry(page(b), B::Rational(282, 240, 1)); }, {}},
        {"X-Resolution 300/1", [&](B& b) { SetEntry(page(b), B::Rational(282, 300, 1)); },
         {{"[282] X-Resolution tag value is invalid (300/1)"}, {}, {}}},
        {"Y-Resolution over 0", [&](B& b) { SetEntry(page(b), B::Rational(283, 200, 0)); },
         {{"[283] Y-Resolution tag value is invalid (200/0)"}, {}, {}}},
        {"Y-Resolution of the most negative over -1",
         [&](B& b) { SetEntry(page(b), B::Typed(283, 10, {0x80000000u, 0xFFFFFFFFu})); },
         {{"\"[283] Y-Resolution\" tag has an invalid data type (TIFF_SRATIONAL)",
           "[283] Y-Resolution tag value is invalid (-2147483648/-1)"},
          {},
          {}}},
        {"Compression 1", [&](B& b) { SetEntry(page(b), B::Short(259, {1})); },
         {{"[259] Compression tag value is invalid (1)"}, {}, {}}},
        {"Bits per Sample 8", [&](B& b) { SetEntry(page(b), B::Short(258, {8})); },
         {{"[258] Bits per Sample tag value is invalid (8)"}, {}, {}}},
        {"Resolution Unit centimetre", [&](B& b) { SetEntry(page(b), B::Short(296, {3})); },
         {{"[296] Resolution Unit tag value is invalid (3)"}, {}, {}}},
        {"New Subfile Type 1", [&](B& b) { SetEntry(page(b), B::Long(254, {1})); },
         {{"[254] New Subfile Type tag value is invalid (1)"}, {}, {}}},
        {"T6 Options 2", [&](B& b) { SetEntry(page(b), B::Long(293, {2})); },
         {{"[293] T6 Options tag value is invalid (2)"}, {}, {}}},
        {"Image Length 0", [&](B& b) { SetEntry(page(b), B::Long(257, {0})); },
         {{"[257] Image Length tag value is invalid (0)"}, {}, {}}},
        {"two strips",
         [&](B& b) {
             Bytes strip = page(b).strips[0];
             Bytes first(strip.begin(), strip.begin() + 100), second(strip.begin() + 100, strip.end());
             page(b).strips = {first, second};
             SetEntry(page(b), B::Long(279, {100, static_cast<uint32_t>(second.size())}));
         },
         {{},
          {},
          {"[273] Strip Offsets tag value is a variant (Array of 2 values)",
           "[279] Strip Byte Counts tag value is a variant (Array of 2 values)"}}},
        {"two strips as SHORTs inside their entries",
         [&](B& b) {
             Bytes strip = page(b).strips[0];
             page(b).strips = {Bytes(strip.begin(), strip.begin() + 100), Bytes(strip.begin() + 100, strip.end())};
             SetEntry(page(b), B::StripOffsets(3));
             SetEntry(page(b), B::Short(279, {100, static_cast<uint32_t>(strip.size() - 100)}));
         },
         {{},
          {},
          {"[273] Strip Offsets tag value is a variant (Array of 2 values)",
           "[279] Strip Byte Counts tag value is a variant (Array of 2 values)"}}},
        {"no strip offset at all", [&](B& b) { SetEntry(page(b), B::Raw(273, 4, 0, 0)); },
         {{"[273] Strip Offsets tag value is invalid (0)"}, {}, {}}},
        {"two strip offsets with 1 in the value field", [&](B& b) { SetEntry(page(b), B::Raw(273, 4, 2, 1)); },
         {{"[273] Strip Offsets tag value is invalid (Array of 2 values)"}, {}, {}}},
        {"two byte counts with 2 in the value field", [&](B& b) { SetEntry(page(b), B::Raw(279, 3, 2, 2)); },
         {{}, {}, {"[279] Strip Byte Counts tag value is a variant (Array of 2 values)"}}},
        {"big-endian", [](B& b) { b.bigEndian = true; },
         {{"Invalid byte order: \"MM\"", "No image file directory"}, {}, {}}},
        {"no directory", [](B& b) { b.firstOffset = 0; }, {{"No image file directory"}, {}, {}}},
        {"an unknown byte-order mark", [](B&) {},
         {{"Invalid byte order: Invalid Format (22872)"}, {}, {}},
         [](Bytes& file) {
             file[0] = 'X';
             file[1] = 'Y';
         }},
        {"SHORT values with padding bytes set",
         [&](B& b) {
             SetEntry(page(b), B::Raw(256, 3, 1, 320 | 0x80000000u));
             SetEntry(page(b), B::Raw(258, 3, 1, 1 | 0x00010000u));
             SetEntry(page(b), B::Raw(259, 3, 1, 4 | 0xBEEF0000u));
             SetEntry(page(b), B::Raw(262, 3, 1, 0 | 0x00010000u));
             SetEntry(page(b), B::Raw(266, 3, 1, 1 | 0xFFFF0000u));
             SetEntry(page(b), B::Raw(296, 3, 1, 2 | 0x00020000u));
         },
         {}},
        {"SHORT values with padding bytes set, judged by their value",
         [&](B& b) {
             SetEntry(page(b), B::Raw(257, 3, 1, 0 | 0x00010000u));
             SetEntry(page(b), B::Raw(274, 3, 1, 3 | 0x00010000u));
         },
         {{"[257] Image Length tag value is invalid (0)"}, {}, {"[274] Orientation tag value is a variant (3)"}}},
        {"a negative Image Width as SSHORT", [&](B& b) { SetEntry(page(b), B::Typed(256, 8, {0xFFFF})); },
         {{"[256] Image Width tag value is invalid (-1)"},
          {"\"[256] Image Width\" tag has an invalid data type (TIFF_SSHORT (16 bits))"},
          {}}},
        {"many findings at once",
         [&](B& b) {
             SetEntry(page(b), B::Short(262, {1}));
             SetEntry(page(b), B::Ascii(305, "x"));
             SetEntry(page(b), B::Short(259, {3}));
             RemoveEntry(page(b), 279);
         },
         {{"\"[279] Strip Byte Counts\" required tag is missing", "[259] Compression tag value is invalid (3)"},
          {"\"[305] Software\" is an extra tag"},
          {"[262] Photometric tag value is a variant (1)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B builder = CompliantFile();
        c.change(builder);
        Bytes file = builder.Build();
        if (c.patch)
            c.patch(file);
        Findings expected = c.expected;
        for (std::string& text : expected.can)
            Replace(text, "{second}", builder.ifdOffsets.size() > 1 ? std::to_string(builder.ifdOffsets[1]) : "");

        TIFF_FileReader reader;
        ASSERT_TRUE(reader.Read(file.data(), static_cast<int>(file.size())));
        ZuvuvAvizValidator validator;
        ASSERT_TRUE(validator.Use(&reader));
        EXPECT_EQ(validator.IsTTCompatible(), expected.cannot.empty() && expected.can.empty());
        EXPECT_EQ(validator.HasVariants(), !expected.variants.empty());
        EXPECT_EQ(FindingsOf(validator), expected);
    }
}

TEST(StrictTiffValidation, TestsRunOncePerUseAndUseStartsAfresh) {
    B builder = CompliantFile();
    SetEntry(builder.pages[0], B::Short(259, {1}));
    Bytes bad = builder.Build();
    Bytes good = CompliantFile().Build();

    TIFF_FileReader reader;
    ZuvuvAvizValidator validator;
    ASSERT_TRUE(reader.Read(bad.data(), static_cast<int>(bad.size())));
    ASSERT_TRUE(validator.Use(&reader));
    EXPECT_FALSE(validator.IsTTCompatible());
    EXPECT_FALSE(validator.IsTTCompatible());
    EXPECT_FALSE(validator.HasVariants());
    EXPECT_EQ(validator.CannotConvertMsgCount(), 1);

    ASSERT_TRUE(reader.Read(good.data(), static_cast<int>(good.size())));
    ASSERT_TRUE(validator.Use(&reader));
    EXPECT_EQ(validator.CannotConvertMsgCount(), 0);
    EXPECT_TRUE(validator.IsTTCompatible());
}

TEST(StrictTiffValidation, RefusesReadersWithNothingReadAndNamesBadIndexes) {
    ZuvuvAvizValidator validator;
    EXPECT_FALSE(validator.Use(nullptr));
    TIFF_FileReader fresh;
    EXPECT_FALSE(validator.Use(&fresh));
    EXPECT_EQ(validator.GetCannotConvertMsg(0), "GetCannotConvertMsg(0) - Bad msg index");
    EXPECT_EQ(validator.GetCanConvertMsg(1), "GetCanConvertMsg(1) - Bad msg index");
    EXPECT_EQ(validator.GetVariantMsg(-2), "GetVariantMsg(-2) - Bad msg index");
    EXPECT_TRUE(ZuvuvAvizValidator::IsAPrivateTag(32768));
    EXPECT_FALSE(ZuvuvAvizValidator::IsAPrivateTag(32767));
}

TEST(StrictTiffValidation, LibtiffG4FilesAreJudgedByTheirTags) {
    struct Case {
        const char* name;
        std::function<void(LibtiffPage&)> change;
        bool compatible;
    };
    const std::vector<Case> cases = {
        {"200 dpi", [](LibtiffPage&) {}, true},
        {"240 dpi, white is one", [](LibtiffPage& p) { p.xResolution = p.yResolution = 240; p.photometric = 1; }, true},
        {"300 dpi", [](LibtiffPage& p) { p.xResolution = 300; }, false},
        {"with Software", [](LibtiffPage& p) { p.software = "x"; }, false},
        {"two strips", [](LibtiffPage& p) { p.rowsPerStrip = 60; }, true}, // variants only
        {"Group 3", [](LibtiffPage& p) { p.compression = 3; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibtiffPage page;
        page.image = MakeCheckLikeImage(320, 120, 3);
        c.change(page);
        Bytes file = WriteWithLibtiff({page});
        TIFF_FileReader reader;
        ASSERT_TRUE(reader.Read(file.data(), static_cast<int>(file.size())));
        ZuvuvAvizValidator validator;
        ASSERT_TRUE(validator.Use(&reader));
        EXPECT_EQ(validator.IsTTCompatible(), c.compatible) << FindingsOf(validator);
    }
}
