// Rebuilding bitonal G4 images to the strict profile, checked with libtiff and tiffinfo.

#include "ImageProcessing/ByteOrder.h"
#include "TiffFixtures.h"
#include "ZuvuvAVIZ/ZuvuvAvizManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace pellix::test::tiff;
using QDR::ImageProcessing::LoadLE32;
using B = TiffBuilder;
using Texts = std::vector<std::string>;

namespace {

Texts MessagesOf(const ZuvuvAvizManager& manager) {
    Texts texts;
    for (int i = 1; i <= manager.GetErrorMsgCount(); ++i)
        texts.push_back(manager.GetErrorMsg(i));
    return texts;
}

Texts MessagesOf(const ZuvuvAvizImageMaker& maker) {
    Texts texts;
    for (int i = 1; i <= maker.GetErrorMsgCount(); ++i)
        texts.push_back(maker.GetErrorMsg(i));
    return texts;
}

struct Result {
    bool converted = false;
    bool compatible = false;
    Bytes output;
    Texts messages;
};

Result Convert(ZuvuvAvizManager& manager, const Bytes& source) {
    Result r;
    const void* image = reinterpret_cast<const void*>(1); // must be replaced or cleared
    int size = -1;
    r.converted = manager.Convert(source.data(), static_cast<int>(source.size()), image, size, r.compatible);
    if (r.converted) {
        const auto* bytes = static_cast<const uint8_t*>(image);
        r.output.assign(bytes, bytes + size);
    } else {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(size, 0);
    }
    r.messages = MessagesOf(manager);
    return r;
}

std::vector<int> TagIdsOf(const Bytes& file) {
    TIFF_FileReader reader;
    std::vector<int> ids;
    if (reader.Read(file.data(), static_cast<int>(file.size())) && reader.GetIFDCount() >= 1)
        for (int i = 1; i <= reader.GetIFD(1)->GetTagCount(); ++i)
            ids.push_back(reader.GetIFD(1)->GetTag(i)->GetTagId());
    return ids;
}

const std::vector<int> ProfileTags = {254, 256, 257, 258, 259, 262, 263, 266, 273,
                                      274, 277, 278, 279, 282, 283, 293, 296};

B CompliantFile() {
    const G4Sample& sample = SmallG4Sample();
    B b;
    b.pages.push_back(CompliantPage(sample.strip, sample.image.width, sample.image.height));
    return b;
}

} // namespace

TEST(StrictTiffConversion, RebuiltLibtiffImagesDecodeToTheSamePixels) {
    struct Case {
        const char* name;
        std::function<void(std::vector<LibtiffPage>&)> change;
    };
    const std::vector<Case> cases = {
        {"with a Software tag", [](auto& pages) { pages[0].software = "capture 2.1"; }},
        {"with a second page", [](auto& pages) { pages.push_back(pages[0]); pages[1].image = MakeCheckLikeImage(100, 50, 9); }},
        {"white is one, with Software",
         [](auto& pages) {
             pages[0].photometric = 1;
             pages[0].software = "x";
         }},
        {"least significant bit first, with Software",
         [](auto& pages) {
             pages[0].fillOrder = 2;
             pages[0].software = "x";
         }},
        {"bottom-up rows, 240 dpi, with Software",
         [](auto& pages) {
             pages[0].orientation = 4;
             pages[0].xResolution = pages[0].yResolution = 240;
             pages[0].software = "x";
         }},
        {"a check-sized image with Software",
         [](auto& pages) {
             pages[0].image = MakeCheckLikeImage(1700, 800, 5);
             pages[0].software = "x";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LibtiffPage> pages(1);
        pages[0].image = MakeCheckLikeImage(320, 120, 2);
        c.change(pages);
        Bytes source = WriteWithLibtiff(pages);
        LibtiffTags before;
        std::string error;
        ASSERT_TRUE(ReadTagsWithLibtiff(source, before, error)) << error;

        ZuvuvAvizManager manager;
        Result r = Convert(manager, source);
        ASSERT_TRUE(r.converted) << ::testing::PrintToString(r.messages);
        EXPECT_FALSE(r.compatible);
        EXPECT_TRUE(r.messages.empty());

        const uint64_t n = before.stripByteCounts.at(0);
        EXPECT_EQ(r.output.size(), n + 234);
        EXPECT_EQ(TagIdsOf(r.output), ProfileTags);

        LibtiffTags after;
        ASSERT_TRUE(ReadTagsWithLibtiff(r.output, after, error)) << error;
        EXPECT_EQ(after.directories, 1);
        EXPECT_EQ(after.strips, 1u);
        EXPECT_EQ(after.stripOffsets, std::vector<uint64_t>{234});
        EXPECT_EQ(after.stripByteCounts, std::vector<uint64_t>{n});
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.length, before.length);
        EXPECT_EQ(after.rowsPerStrip, before.length);
        EXPECT_EQ(after.compression, 4);
        EXPECT_EQ(after.photometric, before.photometric);
        EXPECT_EQ(after.fillOrder, before.fillOrder);
        EXPECT_EQ(after.orientation, before.orientation);
        EXPECT_EQ(after.xResolution, before.xResolution);
        EXPECT_EQ(after.yResolution, before.yResolution);
        EXPECT_EQ(after.resolutionUnit, 2);
        EXPECT_FALSE(after.hasSoftware);

        Decoded original, rebuilt;
        ASSERT_TRUE(DecodeWithLibtiff(source, 0, original, error)) << error;
        ASSERT_TRUE(DecodeWithLibtiff(r.output, 0, rebuilt, error)) << error;
        EXPECT_TRUE(rebuilt == original);

        // The rebuilt file meets the profile.
        TIFF_FileReader reader;
        ASSERT_TRUE(reader.Read(r.output.data(), static_cast<int>(r.output.size())));
        ZuvuvAvizValidator validator;
        ASSERT_TRUE(validator.Use(&reader));
        EXPECT_TRUE(validator.IsTTCompatible());
    }
}

TEST(StrictTiffConversion, TiffinfoReadsTheRebuiltFile) {
    LibtiffPage page;
    page.image = MakeCheckLikeImage(1700, 800, 11);
    page.software = "capture";
    Bytes source = WriteWithLibtiff({page});
    ZuvuvAvizManager manager;
    Result r = Convert(manager, source);
    ASSERT_TRUE(r.converted);
    auto path = TempFile("rebuilt.tif");
    WriteBytes(path, r.output);

    std::string output;
    ASSERT_EQ(RunProgram({PELLIX_TIFFINFO, "-s", path.string()}, output), 0) << output;
    for (const char* expected : {"Image Width: 1700 Image Length: 800", "Resolution: 200, 200 pixels/inch",
                                 "Compression Scheme: CCITT Group 4", "Photometric Interpretation: min-is-white",
                                 "Rows/Strip: 800", "1 Strips:", "0: [     234,"})
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    for (const char* unexpected : {"Software", "Warning", "Error", "TIFF Directory at offset 0x0"})
        EXPECT_EQ(output.find(unexpected), std::string::npos) << unexpected << "\n" << output;
}

TEST(StrictTiffConversion, KeepsTheSourceFractionsAndVariantValues) {
    B b = CompliantFile();
    SetEntry(b.pages[0], B::Rational(282, 400, 2));
    SetEntry(b.pages[0], B::Rational(283, 481, 2));
    SetEntry(b.pages[0], B::Short(262, {1}));
    SetEntry(b.pages[0], B::Short(266, {2}));
    SetEntry(b.pages[0], B::Short(274, {4}));
    SetEntry(b.pages[0], B::Ascii(305, "drop me"));
    SetEntry(b.pages[0], B::Long(34604, {7}));
    ZuvuvAvizManager manager;
    Result r = Convert(manager, b.Build());
    ASSERT_TRUE(r.converted) << ::testing::PrintToString(r.messages);
    const uint8_t* h = r.output.data();
    const uint32_t n = static_cast<uint32_t>(SmallG4Sample().strip.size());
    ASSERT_EQ(r.output.size(), n + 234u);
    EXPECT_EQ(LoadLE32(h + 218), 400u);
    EXPECT_EQ(LoadLE32(h + 222), 2u);
    EXPECT_EQ(LoadLE32(h + 226), 481u);
    EXPECT_EQ(LoadLE32(h + 230), 2u);
    EXPECT_EQ(LoadLE32(h + 70 + 8), 1u);  // Photometric
    EXPECT_EQ(LoadLE32(h + 94 + 8), 2u);  // Fill Order
    EXPECT_EQ(LoadLE32(h + 118 + 8), 4u); // Orientation
    EXPECT_EQ(LoadLE32(h + 106 + 8), 234u);
    EXPECT_EQ(LoadLE32(h + 154 + 8), n);
    EXPECT_EQ(LoadLE32(h + 214), 0u);
    EXPECT_TRUE(std::equal(SmallG4Sample().strip.begin(), SmallG4Sample().strip.end(), h + 234));
    EXPECT_EQ(TagIdsOf(r.output), ProfileTags);
}

TEST(StrictTiffConversion, CompliantImagesAreReportedAndLeftAlone) {
    struct Case {
        const char* name;
        Bytes file;
    };
    auto variant = [](std::function<void(B::Page&)> change) {
        B b = CompliantFile();
        change(b.pages[0]);
        return b.Build();
    };
    LibtiffPage page;
    page.image = MakeCheckLikeImage(320, 120, 4);
    LibtiffPage twoStrips = page;
    twoStrips.rowsPerStrip = 64;
    const std::vector<Case> cases = {
        {"every rule met", CompliantFile().Build()},
        {"Photometric 1, Fill Order 2, Orientation 3", variant([](B::Page& p) {
             SetEntry(p, B::Short(262, {1}));
             SetEntry(p, B::Short(266, {2}));
             SetEntry(p, B::Short(274, {3}));
         })},
        {"libtiff's own G4 file", WriteWithLibtiff({page})},
        {"libtiff's G4 file in two strips (variants only)", WriteWithLibtiff({twoStrips})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuvuvAvizManager manager;
        Result r = Convert(manager, c.file);
        EXPECT_FALSE(r.converted);
        EXPECT_TRUE(r.compatible);
        EXPECT_TRUE(r.messages.empty()) << ::testing::PrintToString(r.messages);
    }
}

TEST(StrictTiffConversion, RefusalsCarryTheirReasons) {
    struct Case {
        const char* name;
        Bytes file;
        Texts messages;
    };
    LibtiffPage page;
    page.image = MakeCheckLikeImage(320, 120, 6);
    page.software = "x";
    std::vector<Case> cases;
    {
        LibtiffPage p = page;
        p.rowsPerStrip = 50;
        cases.push_back({"several strips and an extra tag", WriteWithLibtiff({p}), {"Unable to copy image bytes"}});
    }
    {
        B b = CompliantFile();
        SetEntry(b.pages[0], B::Ascii(305, "x"));
        const uint32_t size = static_cast<uint32_t>(b.Build().size());
        SetEntry(b.pages[0], B::Raw(273, 4, 1, size + 10));
        cases.push_back({"a strip beyond the end", b.Build(), {"Unable to copy image bytes"}});
    }
    {
        B b = CompliantFile();
        SetEntry(b.pages[0], B::Ascii(305, "x"));
        SetEntry(b.pages[0], B::Long(279, {static_cast<uint32_t>(SmallG4Sample().strip.size() + 100000)}));
        cases.push_back({"a strip running past the end", b.Build(), {"Unable to copy image bytes"}});
    }
    {
        B b = CompliantFile();
        SetEntry(b.pages[0], B::Ascii(305, "x"));
        SetEntry(b.pages[0], B::Long(279, {0xFFFFFFF0u}));
        cases.push_back({"a byte count of almost 4 GiB", b.Build(), {"Unable to copy image bytes"}});
    }
    cases.push_back({"big-endian", WriteWithLibtiff({page}, true), {"Invalid byte order: \"MM\"", "No image file directory"}});
    {
        LibtiffPage p = page;
        p.compression = 1;
        cases.push_back({"uncompressed", WriteWithLibtiff({p}), {"[259] Compression tag value is invalid (1)"}});
    }
    {
        LibtiffPage p = page;
        p.photometric = 1;
        p.xResolution = p.yResolution = 300;
        cases.push_back({"300 dpi, white is one, with Software",
                         WriteWithLibtiff({p}),
                         {"[282] X-Resolution tag value is invalid (300/1)",
                          "[283] Y-Resolution tag value is invalid (300/1)"}});
    }
    cases.push_back({"four bytes", {'I', 'I', 42, 0}, {"[File Size] is invalid (4)"}});
    {
        B b = CompliantFile();
        b.firstOffset = 0;
        cases.push_back({"no directory", b.Build(), {"No image file directory"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuvuvAvizManager manager;
        Result r = Convert(manager, c.file);
        EXPECT_FALSE(r.converted);
        EXPECT_FALSE(r.compatible);
        EXPECT_EQ(r.messages, c.messages);
    }
    ZuvuvAvizManager manager;
    const void* image = nullptr;
    int size = 0;
    bool compatible = true;
    EXPECT_FALSE(manager.Convert(nullptr, 100, image, size, compatible));
    EXPECT_FALSE(compatible);
    EXPECT_EQ(manager.GetErrorMsgCount(), 0);
    EXPECT_EQ(manager.GetErrorMsg(0), "GetErrorMsg(0) - Bad msg index");
}

TEST(StrictTiffConversion, AStripThatEndsTheFileIsCopiedAndOneThatRunsOneBytePastIsNot) {
    // Header and directory first, the strip last: the layout of the plug-ins' own files. The
    // source is an exactly sized copy, so nothing is read outside it.
    const G4Sample& sample = SmallG4Sample();
    struct Case {
        const char* name;
        int offsetPast, countPast; // added to the offset and the count that end the strip at the end
        bool converted;
    };
    const Case cases[] = {
        {"ending at the last byte", 0, 0, true},
        {"one byte short of the end", 0, -1, true},
        {"starting one byte later", 1, 0, false},
        {"one byte longer", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b = CompliantFile();
        SetEntry(b.pages[0], B::Ascii(305, "capture 2.1"));
        b.pages[0].strips.clear();
        b.trailer = sample.strip;
        const auto count = static_cast<uint32_t>(sample.strip.size());
        const auto size = static_cast<uint32_t>(b.Build().size());
        SetEntry(b.pages[0], B::Raw(273, 4, 1, size - count + c.offsetPast));
        SetEntry(b.pages[0], B::Long(279, {count + c.countPast}));
        const Bytes file = b.Build();
        ASSERT_EQ(file.size(), size);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        std::copy(file.begin(), file.end(), exact.get());

        ZuvuvAvizManager manager;
        const void* image = nullptr;
        int newSize = 0;
        bool compatible = true;
        ASSERT_EQ(manager.Convert(exact.get(), static_cast<int>(file.size()), image, newSize, compatible), c.converted);
        EXPECT_FALSE(compatible);
        if (!c.converted) {
            EXPECT_EQ(MessagesOf(manager), Texts{"Unable to copy image bytes"});
            continue;
        }
        const auto* bytes = static_cast<const uint8_t*>(image);
        const Bytes rebuilt(bytes, bytes + newSize);
        ASSERT_EQ(rebuilt.size(), 234 + count + c.countPast);
        EXPECT_TRUE(std::equal(rebuilt.begin() + 234, rebuilt.end(), sample.strip.begin()));
        if (c.countPast == 0) {
            Decoded original, decoded;
            std::string error;
            ASSERT_TRUE(DecodeWithLibtiff(sample.file, 0, original, error)) << error;
            ASSERT_TRUE(DecodeWithLibtiff(rebuilt, 0, decoded, error)) << error;
            EXPECT_TRUE(decoded == original);
        }
    }
}

TEST(StrictTiffConversion, ImageMakerStepsReportInOrder) {
    struct Case {
        const char* name;
        std::function<void(B::Page&)> change;
        Texts messages;
    };
    const std::vector<Case> cases = {
        {"no Strip Byte Counts", [](B::Page& p) { RemoveEntry(p, 279); },
         {"StripByteCounts tag is missing", "Unable to copy image bytes"}},
        {"no Strip Offsets", [](B::Page& p) { RemoveEntry(p, 273); }, {"Unable to copy image bytes"}},
        {"Group 3", [](B::Page& p) { SetEntry(p, B::Short(259, {3})); }, {"Unsupported compression type (3)"}},
        {"no Compression", [](B::Page& p) { RemoveEntry(p, 259); }, {"Compression method tag is missing"}},
        {"no Image Width", [](B::Page& p) { RemoveEntry(p, 256); }, {"ImageWidth tag is missing"}},
        {"no Image Length", [](B::Page& p) { RemoveEntry(p, 257); }, {"ImageLength tag is missing"}},
        {"no X-Resolution", [](B::Page& p) { RemoveEntry(p, 282); }, {"Image XResolution tag is missing"}},
        {"no Y-Resolution", [](B::Page& p) { RemoveEntry(p, 283); }, {"Image YResolution tag is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b = CompliantFile();
        c.change(b.pages[0]);
        Bytes file = b.Build();
        TIFF_FileReader reader;
        ASSERT_TRUE(reader.Read(file.data(), static_cast<int>(file.size())));
        ZuvuvAvizImageMaker maker;
        ASSERT_TRUE(maker.Use(&reader));
        const void* image = file.data();
        int size = 5;
        EXPECT_FALSE(maker.ConvertToZuvuvAviz(file.data(), static_cast<int>(file.size()), image, size, true));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(MessagesOf(maker), c.messages);
    }
}

TEST(StrictTiffConversion, ImageMakerWithoutVariantsWritesTheProfileDefaults) {
    B b = CompliantFile();
    SetEntry(b.pages[0], B::Short(262, {1}));
    SetEntry(b.pages[0], B::Short(274, {3}));
    Bytes file = b.Build();
    TIFF_FileReader reader;
    ASSERT_TRUE(reader.Read(file.data(), static_cast<int>(file.size())));
    ZuvuvAvizImageMaker maker;
    EXPECT_FALSE(maker.Use(nullptr));
    EXPECT_EQ(maker.GetErrorMsg(1), "ZuvuvAvizImageMaker::GetErrorMsg(1) - Bad msg index");
    ASSERT_TRUE(maker.Use(&reader));
    const void* image = nullptr;
    int size = 0;
    ASSERT_TRUE(maker.ConvertToZuvuvAviz(file.data(), static_cast<int>(file.size()), image, size, false));
    const auto* h = static_cast<const uint8_t*>(image);
    EXPECT_EQ(LoadLE32(h + 70 + 8), 0u);
    EXPECT_EQ(LoadLE32(h + 118 + 8), 1u);

    // Messages collect until the next Use.
    Bytes broken = file;
    EXPECT_FALSE(maker.ConvertToZuvuvAviz(broken.data(), 100, image, size, true));
    EXPECT_FALSE(maker.ConvertToZuvuvAviz(broken.data(), 100, image, size, true));
    EXPECT_EQ(maker.GetErrorMsgCount(), 2);
    ASSERT_TRUE(maker.Use(&reader));
    EXPECT_EQ(maker.GetErrorMsgCount(), 0);
}

TEST(StrictTiffConversion, EachConvertStartsAfresh) {
    ZuvuvAvizManager manager;
    B bad = CompliantFile();
    SetEntry(bad.pages[0], B::Short(259, {1}));
    EXPECT_EQ(Convert(manager, bad.Build()).messages.size(), 1u);

    LibtiffPage small;
    small.image = MakeCheckLikeImage(200, 80, 1);
    small.software = "x";
    LibtiffPage large = small;
    large.image = MakeCheckLikeImage(900, 300, 2);
    Result first = Convert(manager, WriteWithLibtiff({small}));
    Result second = Convert(manager, WriteWithLibtiff({large}));
    ASSERT_TRUE(first.converted);
    ASSERT_TRUE(second.converted);
    EXPECT_TRUE(second.messages.empty());
    Decoded decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibtiff(second.output, 0, decoded, error)) << error;
    EXPECT_EQ(decoded.width, 900u);
    EXPECT_EQ(decoded.scanlines, PackInk(large.image));
}

// A SHORT fills only the first two bytes of an entry's value field; what the other two hold is
// padding. Whatever it holds, the rebuilt image keeps the source's size and strip.
TEST(StrictTiffConversion, ValuesAreReadByTheirTypeWhateverThePaddingHolds) {
    const G4Sample& sample = SmallG4Sample();
    const uint32_t n = static_cast<uint32_t>(sample.strip.size());
    ASSERT_LT(n, 0x10000u);
    Decoded original;
    std::string error;
    ASSERT_TRUE(DecodeWithLibtiff(sample.file, 0, original, error)) << error;
    ASSERT_EQ(original.width, 320u);
    ASSERT_EQ(original.height, 120u);

    // The value field as it lies in the file, read as a 32-bit number in the file's byte order:
    // a SHORT's bytes come first, the padding after them.
    auto field = [](uint16_t type, uint32_t value, uint16_t padding, bool bigEndian) {
        if (type == 4)
            return value;
        return bigEndian ? (value << 16) | padding : value | (uint32_t(padding) << 16);
    };
    const uint32_t stripOffset = 8; // the builder puts the strip right behind the file header
    const std::map<uint16_t, uint32_t> values = {{256, 320}, {257, 120}, {273, stripOffset}, {278, 120}, {279, n}};

    auto check = [&](bool bigEndian, uint16_t type, uint16_t padding, const std::vector<uint16_t>& tags) {
        std::string error;
        B b;
        b.bigEndian = bigEndian;
        b.pages.push_back(CompliantPage(sample.strip, 320, 120));
        B::Page& page = b.pages[0];
        for (uint16_t tag : tags)
            SetEntry(page, B::Raw(tag, type, 1, field(type, values.at(tag), padding, bigEndian)));
        SetEntry(page, B::Ascii(305, "capture")); // an extra tag: the image must be rebuilt
        const Bytes source = b.Build();
        ASSERT_TRUE(std::equal(sample.strip.begin(), sample.strip.end(), source.begin() + stripOffset));

        // Libtiff reads the source as the 320 x 120 image it is.
        Decoded decodedSource;
        ASSERT_TRUE(DecodeWithLibtiff(source, 0, decodedSource, error)) << error;
        ASSERT_TRUE(decodedSource == original);

        ZuvuvAvizManager manager;
        Result r = Convert(manager, source);
        EXPECT_FALSE(r.compatible);
        if (bigEndian) {
            // The profile takes little-endian files only: refused, never rebuilt wrongly.
            EXPECT_FALSE(r.converted);
            ASSERT_FALSE(r.messages.empty());
            EXPECT_EQ(r.messages[0], "Invalid byte order: \"MM\"");
            return;
        }
        ASSERT_TRUE(r.converted) << ::testing::PrintToString(r.messages);
        ASSERT_EQ(r.output.size(), n + 234u);
        const uint8_t* h = r.output.data();
        EXPECT_EQ(LoadLE32(h + 22 + 8), 320u);  // Image Width
        EXPECT_EQ(LoadLE32(h + 34 + 8), 120u);  // Image Length
        EXPECT_EQ(LoadLE32(h + 142 + 8), 120u); // Rows per Strip
        EXPECT_EQ(LoadLE32(h + 154 + 8), n);    // Strip Byte Counts

        LibtiffTags read;
        ASSERT_TRUE(ReadTagsWithLibtiff(r.output, read, error)) << error;
        EXPECT_EQ(read.width, 320u);
        EXPECT_EQ(read.length, 120u);
        EXPECT_EQ(read.rowsPerStrip, 120u);
        EXPECT_EQ(read.stripByteCounts, std::vector<uint64_t>{n});
        Decoded rebuilt;
        ASSERT_TRUE(DecodeWithLibtiff(r.output, 0, rebuilt, error)) << error;
        EXPECT_TRUE(rebuilt == original);
    };

    const std::vector<std::vector<uint16_t>> tagSets = {{256}, {257}, {278}, {279}, {273}, {256, 257, 273, 278, 279}};
    for (bool bigEndian : {false, true})
        for (uint16_t type : {uint16_t(3), uint16_t(4)})
            for (uint16_t padding : {uint16_t(0x0001), uint16_t(0xFFFF)})
                for (const auto& tags : tagSets) {
                    SCOPED_TRACE(std::string(bigEndian ? "MM" : "II") + (type == 3 ? " SHORT" : " LONG") +
                                 " padding " + std::to_string(padding) + " tags " + ::testing::PrintToString(tags));
                    check(bigEndian, type, padding, tags);
                }
}

// The SHORT values the rebuild copies from the source (Compression, Photometric, Fill Order,
// Orientation) are read by their type as well, and written without the source's padding.
TEST(StrictTiffConversion, ShortValuesWithPaddingKeepTheirMeaning) {
    const G4Sample& sample = SmallG4Sample();
    B b = CompliantFile();
    B::Page& page = b.pages[0];
    SetEntry(page, B::Raw(259, 3, 1, 4 | 0xBEEF0000u));
    SetEntry(page, B::Raw(262, 3, 1, 1 | 0x00010000u));
    SetEntry(page, B::Raw(266, 3, 1, 2 | 0x80000000u));
    SetEntry(page, B::Raw(274, 3, 1, 4 | 0x00020000u));
    SetEntry(page, B::Ascii(305, "capture"));
    ZuvuvAvizManager manager;
    Result r = Convert(manager, b.Build());
    ASSERT_TRUE(r.converted) << ::testing::PrintToString(r.messages);
    const uint8_t* h = r.output.data();
    EXPECT_EQ(LoadLE32(h + 70 + 8), 1u);  // Photometric
    EXPECT_EQ(LoadLE32(h + 94 + 8), 2u);  // Fill Order
    EXPECT_EQ(LoadLE32(h + 118 + 8), 4u); // Orientation
    LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(ReadTagsWithLibtiff(r.output, tags, error)) << error;
    EXPECT_EQ(tags.width, sample.image.width);
    EXPECT_EQ(tags.photometric, 1);
    EXPECT_EQ(tags.fillOrder, 2);
    EXPECT_EQ(tags.orientation, 4);

    // Compression 3 with padding is refused as 3.
    B g3 = CompliantFile();
    SetEntry(g3.pages[0], B::Raw(259, 3, 1, 3 | 0x00010000u));
    TIFF_FileReader reader;
    Bytes file = g3.Build();
    ASSERT_TRUE(reader.Read(file.data(), static_cast<int>(file.size())));
    ZuvuvAvizImageMaker maker;
    ASSERT_TRUE(maker.Use(&reader));
    const void* image = nullptr;
    int size = 0;
    EXPECT_FALSE(maker.ConvertToZuvuvAviz(file.data(), static_cast<int>(file.size()), image, size, true));
    EXPECT_EQ(MessagesOf(maker), Texts{"Unsupported compression type (3)"});
}
