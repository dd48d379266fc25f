// TIFF header templates: the bytes each setter writes, and files made from them read by libtiff.

#include "ImageProcessing/ByteOrder.h"
#include "ImageProcessing/JpegImageInfo.h"
#include "ImageProcessing/TiffHeaderMaker.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace pellix::test::tiff;
using namespace QDR::ImageProcessing;

namespace {

struct E {
    uint16_t tag, type;
    uint32_t count, value;
    bool operator==(const E&) const = default;
};

void PrintTo(const E& e, std::ostream* out) {
    *out << "{" << e.tag << ", " << e.type << ", " << e.count << ", " << e.value << "}";
}

std::vector<E> EntriesOf(const uint8_t* header) {
    std::vector<E> entries;
    for (unsigned i = 0; i < LoadLE16(header + 8); ++i) {
        const uint8_t* e = header + 10 + 12 * i;
        entries.push_back({LoadLE16(e), LoadLE16(e + 2), LoadLE32(e + 4), LoadLE32(e + 8)});
    }
    return entries;
}

// The five headers in place, read without the getters' refilling.
struct Headers {
    std::map<std::string, std::pair<const uint8_t*, unsigned>> all;
    explicit Headers(TiffHeaderMaker& maker) {
        void* h = nullptr;
        unsigned n = 0;
        maker.GetHeader(h, n);
        all["bitonal"] = {static_cast<uint8_t*>(h), n};
        maker.GetTiffTuffHeader(h, n);
        all["short"] = {static_cast<uint8_t*>(h), n};
        maker.GetTiffJpegHeader(h, n);
        all["jpeg"] = {static_cast<uint8_t*>(h), n};
        maker.GetTiffJpegColorHeader(h, n);
        all["colour"] = {static_cast<uint8_t*>(h), n};
        maker.GetTiffGrayscaleHeader(h, n);
        all["grayscale"] = {static_cast<uint8_t*>(h), n};
    }
    std::map<std::string, Bytes> Snapshot() const {
        std::map<std::string, Bytes> bytes;
        for (const auto& [name, header] : all)
            bytes[name] = Bytes(header.first, header.first + header.second);
        return bytes;
    }
};

// The entries that differ, per header, with their new contents; a change outside the entries
// shows as {0xFFFF, 0, offset, byte}.
std::map<std::string, std::vector<E>> Diff(const std::map<std::string, Bytes>& before,
                                           const std::map<std::string, Bytes>& after) {
    std::map<std::string, std::vector<E>> changes;
    for (const auto& [name, old] : before) {
        const Bytes& now = after.at(name);
        std::vector<E> a = EntriesOf(old.data()), b = EntriesOf(now.data());
        for (size_t i = 0; i < b.size(); ++i)
            if (!(a[i] == b[i]))
                changes[name].push_back(b[i]);
        const size_t entriesEnd = 10 + 12 * b.size();
        for (size_t at = 0; at < now.size(); ++at)
            if ((at < 10 || at >= entriesEnd) && old[at] != now[at])
                changes[name].push_back({0xFFFF, 0, static_cast<uint32_t>(at), now[at]});
    }
    return changes;
}

const char* const Writable[] = {"bitonal", "short", "jpeg", "grayscale"};

std::map<std::string, std::vector<E>> In(std::vector<std::string> names, std::vector<E> entries) {
    std::map<std::string, std::vector<E>> m;
    for (const std::string& n : names)
        m[n] = entries;
    return m;
}

std::map<std::string, std::vector<E>> Merge(std::map<std::string, std::vector<E>> a,
                                            const std::map<std::string, std::vector<E>>& b) {
    for (const auto& [name, entries] : b)
        a[name].insert(a[name].end(), entries.begin(), entries.end());
    for (auto& [name, entries] : a)
        std::sort(entries.begin(), entries.end(), [](const E& x, const E& y) { return x.tag < y.tag; });
    return a;
}

constexpr uint16_t S = 3, L = 4, R = 5;

} // namespace

TEST(TiffHeaderMaker, NewHeadersHoldTheirDefaults) {
    TiffHeaderMaker maker;
    void* h = nullptr;
    unsigned n = 0;
    maker.GetHeader(h, n);
    const auto* bitonal = static_cast<const uint8_t*>(h);
    ASSERT_EQ(n, 204u);
    EXPECT_EQ(Bytes(bitonal, bitonal + 10), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 14, 0}));
    EXPECT_EQ(EntriesOf(bitonal), (std::vector<E>{{256, L, 1, 0}, {257, L, 1, 0}, {258, S, 1, 1}, {259, S, 1, 4},
                                                  {262, S, 1, 0}, {266, S, 1, 1}, {273, L, 1, 204}, {274, S, 1, 1},
                                                  {277, S, 1, 1}, {278, L, 1, 0}, {279, L, 1, 0}, {282, R, 1, 182},
                                                  {283, R, 1, 190}, {296, S, 1, 2}}));
    EXPECT_EQ(LoadLE32(bitonal + 178), 0u);
    EXPECT_EQ(Bytes(bitonal + 182, bitonal + 204), (Bytes{200, 0, 0, 0, 1, 0, 0, 0, 200, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    maker.GetTiffTuffHeader(h, n);
    const auto* tuff = static_cast<const uint8_t*>(h);
    ASSERT_EQ(n, 138u);
    EXPECT_EQ(EntriesOf(tuff), (std::vector<E>{{256, L, 1, 0}, {257, L, 1, 0}, {259, S, 1, 4}, {262, S, 1, 0},
                                               {273, L, 1, 138}, {278, L, 1, 0}, {279, L, 1, 0}, {282, R, 1, 122},
                                               {283, R, 1, 130}}));
    EXPECT_EQ(LoadLE32(tuff + 118), 0u);
    EXPECT_EQ(LoadLE32(tuff + 122), 200u);
    EXPECT_EQ(LoadLE32(tuff + 134), 1u);

    maker.GetTiffJpegHeader(h, n);
    const auto* jpeg = static_cast<const uint8_t*>(h);
    ASSERT_EQ(n, 336u);
    EXPECT_EQ(EntriesOf(jpeg),
              (std::vector<E>{{254, L, 1, 0},   {256, L, 1, 0},   {257, L, 1, 0},   {258, S, 1, 1},   {259, S, 1, 4},
                              {262, S, 1, 0},   {266, S, 1, 1},   {273, L, 1, 336}, {274, S, 1, 1},   {277, S, 1, 1},
                              {278, L, 1, 0},   {279, L, 1, 0},   {280, S, 1, 0},   {281, S, 1, 255}, {282, R, 1, 314},
                              {283, R, 1, 322}, {284, S, 1, 1},   {296, S, 1, 2},   {512, S, 1, 0},   {513, L, 1, 0},
                              {514, L, 1, 0},   {515, S, 1, 0},   {519, L, 1, 0},   {520, L, 1, 0},   {521, L, 1, 0}}));
    EXPECT_EQ(LoadLE32(jpeg + 310), 0u);
    EXPECT_EQ(LoadLE32(jpeg + 322), 200u);

    maker.GetTiffGrayscaleHeader(h, n);
    const auto* gray = static_cast<const uint8_t*>(h);
    ASSERT_EQ(n, 186u);
    EXPECT_EQ(EntriesOf(gray), (std::vector<E>{{256, L, 1, 0}, {257, L, 1, 0}, {258, S, 1, 1}, {259, S, 1, 4},
                                               {262, S, 1, 0}, {273, L, 1, 186}, {274, S, 1, 1}, {277, S, 1, 1},
                                               {278, L, 1, 0}, {279, L, 1, 0}, {282, R, 1, 170}, {283, R, 1, 178},
                                               {296, S, 1, 2}}));
    EXPECT_EQ(LoadLE32(gray + 166), 0u);
    EXPECT_EQ(LoadLE32(gray + 178), 200u);
}

TEST(TiffHeaderMaker, EachSetterWritesExactlyItsEntries) {
    const std::vector<std::string> four(std::begin(Writable), std::end(Writable));
    const std::vector<std::string> noShort = {"bitonal", "jpeg", "grayscale"};
    struct Case {
        const char* name;
        std::function<void(TiffHeaderMaker&)> set;
        std::map<std::string, std::vector<E>> changes;
    };
    auto bytes = [](const char* header, uint32_t at, Bytes values) {
        std::map<std::string, std::vector<E>> m;
        for (uint8_t v : values) { // the bytes that were 0 before and stay 0 are no change
            if (v != 0)
                m[header].push_back({0xFFFF, 0, at, v});
            ++at;
        }
        return m;
    };
    const std::vector<Case> cases = {
        {"SetImageWidth", [](auto& m) { m.SetImageWidth(1700); }, In(four, {{256, L, 1, 1700}})},
        {"SetImageLength", [](auto& m) { m.SetImageLength(800); }, In(four, {{257, L, 1, 800}, {278, L, 1, 800}})},
        {"SetRowsPerStrip", [](auto& m) { m.SetRowsPerStrip(50); }, In(four, {{278, L, 1, 50}})},
        {"SetStripByteCount", [](auto& m) { m.SetStripByteCount(0x12345); }, In(four, {{279, L, 1, 0x12345}})},
        {"SetCompression(1)", [](auto& m) { m.SetCompression(TiffHeaderMaker::CompressionNone); },
         In(four, {{259, S, 1, 1}})},
        {"SetCompression(6)", [](auto& m) { m.SetCompression(TiffHeaderMaker::CompressionJpegTiff6); },
         Merge(Merge(In(noShort, {{258, S, 1, 8}, {259, S, 1, 6}, {262, S, 1, 1}}),
                     In({"short"}, {{259, S, 1, 6}, {262, S, 1, 1}})),
               In({"jpeg"}, {{512, S, 1, 1}, {513, L, 1, 336}}))},
        {"SetCompression(7)", [](auto& m) { m.SetCompression(TiffHeaderMaker::CompressionJpeg); },
         Merge(Merge(In(noShort, {{258, S, 1, 8}, {259, S, 1, 7}, {262, S, 1, 1}}),
                     In({"short"}, {{259, S, 1, 7}, {262, S, 1, 1}})),
               In({"jpeg"}, {{512, S, 1, 1}, {513, L, 1, 336}}))},
        {"SetBitsPerSample", [](auto& m) { m.SetBitsPerSample(8); }, In(noShort, {{258, S, 1, 8}})},
        {"SetPhotometricInterpretation", [](auto& m) { m.SetPhotometricInterpretation(true); },
         In(four, {{262, S, 1, 1}})},
        {"SetFillOrder", [](auto& m) { m.SetFillOrder(2); }, In({"bitonal", "jpeg"}, {{266, S, 1, 2}})},
        {"SetStripOffset bitonal", [](auto& m) { m.SetStripOffset(500, 1); }, In({"bitonal"}, {{273, L, 1, 500}})},
        {"SetStripOffset JPEG", [](auto& m) { m.SetStripOffset(500, 2); }, In({"jpeg"}, {{273, L, 1, 500}})},
        {"SetStripOffset short", [](auto& m) { m.SetStripOffset(500, 3); }, In({"short"}, {{273, L, 1, 500}})},
        {"SetStripOffset of no header", [](auto& m) { m.SetStripOffset(500, 4); m.SetStripOffset(500, 0); }, {}},
        {"SetOrientation", [](auto& m) { m.SetOrientation(4); }, In(noShort, {{274, S, 1, 4}})},
        {"SetSamplesPerPixel", [](auto& m) { m.SetSamplesPerPixel(3); }, In(noShort, {{277, S, 1, 3}})},
        {"SetMinSampleValue", [](auto& m) { m.SetMinSampleValue(3); }, In({"jpeg"}, {{280, S, 1, 3}})},
        {"SetMaxSampleValue", [](auto& m) { m.SetMaxSampleValue(0x1FFFF & 0xFFFF); }, In({"jpeg"}, {{281, S, 1, 0xFFFF}})},
        {"SetPlanarConfiguration", [](auto& m) { m.SetPlanarConfiguration(2); }, In({"jpeg"}, {{284, S, 1, 2}})},
        {"SetResolutionUnit", [](auto& m) { m.SetResolutionUnit(TiffHeaderMaker::ResolutionUnitCentimetre); },
         In(noShort, {{296, S, 1, 3}})},
        {"SetJpegProcess", [](auto& m) { m.SetJpegProcess(14); }, In({"jpeg"}, {{512, S, 1, 14}})},
        {"SetJpegInterchangeFormat", [](auto& m) { m.SetJpegInterchangeFormat(7); }, In({"jpeg"}, {{513, L, 1, 7}})},
        {"SetJpegInterchangeFormatLength", [](auto& m) { m.SetJpegInterchangeFormatLength(99); },
         In({"jpeg"}, {{514, L, 1, 99}})},
        {"SetJpegRestartInterval", [](auto& m) { m.SetJpegRestartInterval(4); }, In({"jpeg"}, {{515, S, 1, 4}})},
        {"table addresses", [](auto& m) {
             m.SetJpegQTableAddress(20);
             m.SetJpegDcTableAddress(30);
             m.SetJpegAcTableAddress(40);
         },
         In({"jpeg"}, {{519, L, 1, 356}, {520, L, 1, 366}, {521, L, 1, 376}})},
        {"table address 0 stays 0", [](auto& m) { m.SetJpegQTableAddress(0); }, {}},
        {"SetPhotometricInterpretationForColor", [](auto& m) { m.SetPhotometricInterpretationForColor(6); },
         In({"bitonal", "short", "jpeg"}, {{262, S, 1, 6}})},
        {"SetXResolution", [](auto& m) { m.SetXResolution(0x0102, 3); },
         Merge(Merge(bytes("bitonal", 182, {2, 1, 0, 0, 3}), bytes("short", 122, {2, 1, 0, 0, 3})),
               Merge(bytes("jpeg", 314, {2, 1, 0, 0, 3}), bytes("grayscale", 170, {2, 1, 0, 0, 3})))},
        {"SetYResolution", [](auto& m) { m.SetYResolution(0x0102, 3); },
         Merge(Merge(bytes("bitonal", 190, {2, 1, 0, 0, 3}), bytes("short", 130, {2, 1, 0, 0, 3})),
               Merge(bytes("jpeg", 322, {2, 1, 0, 0, 3}), bytes("grayscale", 178, {2, 1, 0, 0, 3})))},
        {"SetBitsPerSampleRGB", [](auto& m) { m.SetBitsPerSampleRGB(8); },
         Merge(Merge(In({"bitonal"}, {{258, S, 3, 198}}), bytes("bitonal", 198, {8, 0, 8, 0, 8})),
               Merge(In({"jpeg"}, {{258, S, 3, 330}}), bytes("jpeg", 330, {8, 0, 8, 0, 8})))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffHeaderMaker maker;
        Headers headers(maker);
        auto before = headers.Snapshot();
        c.set(maker);
        auto changes = Diff(before, headers.Snapshot());
        // Diff lists entries in header order and then bytes; sort the same way as the expectation.
        for (auto& [name, entries] : changes)
            std::stable_sort(entries.begin(), entries.end(), [](const E& x, const E& y) { return x.tag < y.tag; });
        EXPECT_EQ(changes, c.changes);
    }
}

TEST(TiffHeaderMaker, DerivedHeadersFollowTheJpegHeader) {
    TiffHeaderMaker maker;
    void* h = nullptr;
    unsigned n = 0;
    maker.SetJpegQTableAddress(20);
    maker.SetJpegDcTableAddress(0);
    maker.SetImageLength(64);
    maker.SetXResolution(300, 1);
    maker.SetYResolution(150, 1);
    maker.SetCompression(TiffHeaderMaker::CompressionJpegTiff6);
    maker.SetJpegInterchangeFormatLength(1234);

    maker.GetTiffJpegColorHeader(h, n);
    const auto* colour = static_cast<const uint8_t*>(h);
    ASSERT_EQ(n, 300u);
    std::vector<E> entries = EntriesOf(colour);
    ASSERT_EQ(entries.size(), 22u);
    std::map<uint16_t, E> byTag;
    for (const E& e : entries)
        byTag[e.tag] = e;
    EXPECT_EQ(byTag.count(266) + byTag.count(280) + byTag.count(281), 0u);
    EXPECT_EQ(byTag[273], (E{273, L, 1, 300}));
    EXPECT_EQ(byTag[513], (E{513, L, 1, 300}));
    EXPECT_EQ(byTag[514], (E{514, L, 1, 1234}));
    EXPECT_EQ(byTag[519], (E{519, L, 1, 320}));
    EXPECT_EQ(byTag[520], (E{520, L, 1, 0}));
    EXPECT_EQ(byTag[282], (E{282, R, 1, 278}));
    EXPECT_EQ(byTag[283], (E{283, R, 1, 286}));
    EXPECT_EQ(byTag[278], (E{278, L, 1, 64}));
    EXPECT_EQ(LoadLE32(colour + 278), 300u);
    EXPECT_EQ(LoadLE32(colour + 286), 150u);
    EXPECT_EQ(LoadLE32(colour + 274), 0u);
    // Never given three values: the single one, three times.
    EXPECT_EQ(byTag[258], (E{258, S, 3, 294}));
    EXPECT_EQ(Bytes(colour + 294, colour + 300), (Bytes{8, 0, 8, 0, 8, 0}));

    maker.SetBitsPerSampleRGB(8);
    maker.SetBitsPerSample(8);
    maker.GetTiffJpegHeader(h, n);
    EXPECT_EQ(EntriesOf(static_cast<const uint8_t*>(h))[3], (E{258, S, 1, 8}));

    maker.SetBitsPerSampleRGB(12);
    maker.GetTiffJpegColorHeader(h, n);
    EXPECT_EQ(EntriesOf(colour)[3], (E{258, S, 3, 294}));
    EXPECT_EQ(Bytes(colour + 294, colour + 300), (Bytes{12, 0, 12, 0, 12, 0}));

    maker.SetPhotometricInterpretationForColor(6);
    maker.GetTiffGrayscaleHeader(h, n);
    const auto* gray = static_cast<const uint8_t*>(h);
    std::vector<E> grayEntries = EntriesOf(gray);
    EXPECT_EQ(grayEntries[4], (E{262, S, 1, 6}));
    EXPECT_EQ(grayEntries[2], (E{258, S, 1, 12})); // three values have no room here: one
    EXPECT_EQ(grayEntries[5], (E{273, L, 1, 186}));
    EXPECT_EQ(grayEntries[10], (E{282, R, 1, 170}));
    EXPECT_EQ(LoadLE32(gray + 170), 300u);
    EXPECT_EQ(LoadLE32(gray + 178), 150u);
}

TEST(TiffHeaderMaker, ResetRestoresTheDefaults) {
    TiffHeaderMaker changed, fresh;
    Headers a(changed), b(fresh);
    changed.SetImageWidth(5);
    changed.SetCompression(TiffHeaderMaker::CompressionJpeg);
    changed.SetBitsPerSampleRGB(8);
    changed.SetXResolution(1, 2);
    changed.SetJpegAcTableAddress(9);
    changed.ResetDefaultValues();
    auto x = a.Snapshot(), y = b.Snapshot();
    for (const char* name : {"bitonal", "short", "jpeg"})
        EXPECT_EQ(x[name], y[name]) << name;
}

TEST(TiffHeaderMaker, EntryWritersFillOneEntryAndLeaveTheHeadersAlone) {
    using M = TiffHeaderMaker;
    M maker;
    Headers headers(maker);
    auto before = headers.Snapshot();
    using LongWriter = void (M::*)(M::TagIDs, unsigned int, M::TiffTagFields&);
    using ShortWriter = void (M::*)(M::TagIDs, unsigned short, M::TiffTagFields&);
    using RationalWriter = void (M::*)(M::TagIDs, unsigned, unsigned, M::TiffTagFields&, M::RationalValueFields&);
    struct Case {
        const char* name;
        LongWriter asLong;
        ShortWriter asShort;
        RationalWriter asRational;
    };
    const Case cases[] = {
        {"bitonal", &M::SetTagValue, &M::SetTagValue, &M::SetTagValue},
        {"short bitonal", &M::SetTiffTuffTagValue, &M::SetTiffTuffTagValue, &M::SetTiffTuffTagValue},
        {"jpeg", &M::SetTiffJpegTagValue, &M::SetTiffJpegTagValue, &M::SetTiffJpegTagValue},
        {"grayscale", &M::SetTiffGrayscaleTagValue, &M::SetTiffGrayscaleTagValue, &M::SetTiffGrayscaleTagValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M::TiffTagFields fields{1, 2, 3, 4};
        (maker.*c.asLong)(M::TagImageWidth, 70000u, fields);
        EXPECT_EQ(fields.m_Tag, 256);
        EXPECT_EQ(fields.m_Type, 4);
        EXPECT_EQ(fields.m_Count, 1u);
        EXPECT_EQ(fields.m_Value, 70000u);

        (maker.*c.asShort)(M::TagCompression, static_cast<unsigned short>(4), fields);
        EXPECT_EQ(fields.m_Tag, 259);
        EXPECT_EQ(fields.m_Type, 3);
        EXPECT_EQ(fields.m_Count, 1u);
        EXPECT_EQ(fields.m_Value, 4u);
        // A SHORT written under tag 0 keeps the entry's tag.
        (maker.*c.asShort)(static_cast<M::TagIDs>(0), static_cast<unsigned short>(2), fields);
        EXPECT_EQ(fields.m_Tag, 259);
        EXPECT_EQ(fields.m_Value, 2u);

        M::RationalValueFields fraction{0, 0};
        (maker.*c.asRational)(M::TagXResolution, 400u, 2u, fields, fraction);
        EXPECT_EQ(fields.m_Tag, 282);
        EXPECT_EQ(fields.m_Type, 5);
        EXPECT_EQ(fields.m_Count, 1u);
        EXPECT_EQ(fraction.m_Numerator, 400u);
        EXPECT_EQ(fraction.m_Denominator, 2u);
    }
    EXPECT_EQ(headers.Snapshot(), before);
}

TEST(TiffHeaderMaker, BitonalHeadersWithG4DataOpenInLibtiff) {
    const G4Sample& sample = SmallG4Sample();
    struct Case {
        const char* name;
        bool shortHeader;
        std::function<void(TiffHeaderMaker&)> more;
        uint16_t photometric;
    };
    const std::vector<Case> cases = {
        {"bitonal header", false, [](auto&) {}, 0},
        {"short bitonal header", true, [](auto&) {}, 0},
        {"bitonal header, 300 dpi", false,
         [](auto& m) {
             m.SetXResolution(600, 2);
             m.SetYResolution(300, 1);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffHeaderMaker maker;
        maker.SetImageWidth(sample.image.width);
        maker.SetImageLength(sample.image.height);
        maker.SetStripByteCount(static_cast<uint32_t>(sample.strip.size()));
        c.more(maker);
        void* h = nullptr;
        unsigned n = 0;
        if (c.shortHeader)
            maker.GetTiffTuffHeader(h, n);
        else
            maker.GetHeader(h, n);
        Bytes file(static_cast<uint8_t*>(h), static_cast<uint8_t*>(h) + n);
        file.insert(file.end(), sample.strip.begin(), sample.strip.end());

        LibtiffTags tags;
        std::string error;
        ASSERT_TRUE(ReadTagsWithLibtiff(file, tags, error)) << error;
        EXPECT_EQ(tags.width, sample.image.width);
        EXPECT_EQ(tags.length, sample.image.height);
        EXPECT_EQ(tags.rowsPerStrip, sample.image.height);
        EXPECT_EQ(tags.compression, 4);
        EXPECT_EQ(tags.photometric, c.photometric);
        EXPECT_EQ(tags.stripOffsets, std::vector<uint64_t>{n});
        EXPECT_EQ(tags.stripByteCounts, std::vector<uint64_t>{sample.strip.size()});
        EXPECT_EQ(tags.xResolution, c.shortHeader || std::string(c.name).find("300") == std::string::npos ? 200 : 300);
        Decoded decoded;
        ASSERT_TRUE(DecodeWithLibtiff(file, 0, decoded, error)) << error;
        EXPECT_EQ(decoded.scanlines, PackInk(sample.image));
    }
}

TEST(TiffHeaderMaker, GrayscaleBitmapHeaderOpensInLibtiff) {
    const uint32_t width = 40, height = 24;
    Bytes topDown(width * height);
    for (uint32_t i = 0; i < topDown.size(); ++i)
        topDown[i] = static_cast<uint8_t>(i * 13);
    Bytes bottomUp;
    for (uint32_t row = height; row-- > 0;)
        bottomUp.insert(bottomUp.end(), topDown.begin() + row * width, topDown.begin() + (row + 1) * width);

    TiffHeaderMaker maker;
    maker.SetImageWidth(width);
    maker.SetImageLength(height);
    maker.SetStripByteCount(width * height);
    maker.SetRowsPerStrip(height);
    maker.SetResolutionUnit(TiffHeaderMaker::ResolutionUnitInch);
    maker.SetOrientation(4);
    maker.SetCompression(TiffHeaderMaker::CompressionNone);
    maker.SetPhotometricInterpretation(true);
    maker.SetXResolution(200, 1);
    maker.SetYResolution(200, 1);
    maker.SetBitsPerSample(8);
    maker.SetSamplesPerPixel(1);
    maker.SetMaxSampleValue(255);
    void* h = nullptr;
    unsigned n = 0;
    maker.GetTiffGrayscaleHeader(h, n);
    Bytes file(static_cast<uint8_t*>(h), static_cast<uint8_t*>(h) + n);
    file.insert(file.end(), bottomUp.begin(), bottomUp.end());

    LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(ReadTagsWithLibtiff(file, tags, error)) << error;
    EXPECT_EQ(tags.bitsPerSample, 8);
    EXPECT_EQ(tags.photometric, 1);
    EXPECT_EQ(tags.orientation, 4);
    EXPECT_EQ(tags.stripOffsets, std::vector<uint64_t>{186});
    std::vector<uint32_t> rgba;
    uint32_t w = 0, hgt = 0;
    ASSERT_TRUE(DecodeRgbaWithLibtiff(file, rgba, w, hgt, error)) << error;
    ASSERT_EQ(rgba.size(), topDown.size());
    for (size_t i = 0; i < rgba.size(); ++i)
        ASSERT_EQ(rgba[i] & 0xFF, topDown[i]) << i;
}

TEST(TiffHeaderMaker, JpegStreamsWrappedFromTheirInformationOpenInLibtiff) {
    struct Case {
        const char* name;
        int components;
    };
    for (const Case& c : {Case{"grey", 1}, Case{"colour", 3}}) {
        SCOPED_TRACE(c.name);
        JpegOptions options;
        options.width = 96;
        options.height = 64;
        options.components = c.components;
        Bytes stream = MakeJpeg(options);
        JpegImageInfo info;
        ASSERT_TRUE(info.Read(stream.data(), static_cast<unsigned>(stream.size())));

        TiffHeaderMaker maker;
        maker.SetCompression(TiffHeaderMaker::CompressionJpegTiff6);
        maker.SetImageWidth(info.GetImageWidth());
        maker.SetImageLength(info.GetImageLength());
        maker.SetXResolution(info.GetXResolution(), 1);
        maker.SetYResolution(info.GetYResolution(), 1);
        maker.SetStripByteCount(info.GetCompressedImageSize());
        maker.SetJpegInterchangeFormatLength(info.GetCompressedImageSize());
        maker.SetJpegQTableAddress(info.GetQTableAddress());
        maker.SetJpegDcTableAddress(info.GetDCTableAddress());
        maker.SetJpegAcTableAddress(info.GetACTableAddress());
        maker.SetOrientation(1);
        void* h = nullptr;
        unsigned n = 0;
        if (c.components == 1) {
            maker.SetBitsPerSample(8);
            maker.GetTiffJpegHeader(h, n);
        } else {
            maker.SetSamplesPerPixel(3);
            maker.SetBitsPerSampleRGB(8);
            maker.SetPhotometricInterpretationForColor(6);
            maker.GetTiffJpegColorHeader(h, n);
        }
        Bytes file(static_cast<uint8_t*>(h), static_cast<uint8_t*>(h) + n);
        file.insert(file.end(), stream.begin(), stream.end());

        LibtiffTags tags;
        std::string error;
        ASSERT_TRUE(ReadTagsWithLibtiff(file, tags, error)) << error;
        EXPECT_EQ(tags.width, 96u);
        EXPECT_EQ(tags.length, 64u);
        EXPECT_EQ(tags.compression, 6);
        EXPECT_EQ(tags.samplesPerPixel, c.components);
        EXPECT_EQ(tags.bitsPerSample, 8);
        EXPECT_EQ(tags.photometric, c.components == 1 ? 1 : 6);
        EXPECT_EQ(tags.stripOffsets, std::vector<uint64_t>{n});
        EXPECT_EQ(tags.stripByteCounts, std::vector<uint64_t>{stream.size()});
        EXPECT_EQ(tags.xResolution, 200);

        // The wrapped file decodes to what libjpeg makes of the stream.
        uint32_t jw = 0, jh = 0;
        int jc = 0;
        // libtiff spreads each colour sample over its 2 x 2 block, as box upsampling does.
        Bytes expected = DecodeJpeg(stream, jw, jh, jc, /*fancyUpsampling=*/false);
        std::vector<uint32_t> rgba;
        uint32_t w = 0, hgt = 0;
        ASSERT_TRUE(DecodeRgbaWithLibtiff(file, rgba, w, hgt, error)) << error;
        ASSERT_EQ(rgba.size(), size_t(jw) * jh);
        int worst = 0;
        for (size_t i = 0; i < rgba.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                int want = expected[i * jc + (jc == 1 ? 0 : k)];
                int got = (rgba[i] >> (8 * k)) & 0xFF;
                worst = std::max(worst, std::abs(want - got));
            }
        }
        EXPECT_LE(worst, 1); // the two colour conversions may round apart
    }
}
