// Virtual endorsement areas: properties, data, units and placement; word wrap; font rules; where a
// drawing job runs. All without a display.

#include "DrawPlace.h"
#include "FontEnumerator.h"
#include "OsTestSupport.h"
#include "virtualendorsement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace SXEngine;

namespace {

class AreasTest : public ::testing::Test {
protected:
    AreasTest() : log(1, 1, "SN123"), ve(&log) {}
    bool SetRect(unsigned area, int x, int y, int w, int h) {
        int32_t v[4] = {x, y, w, h};
        return ve.SetAreaProperty(area, VE_PROP_RECT, v);
    }
    tolvan::test::LogCapture capture;
    EventLog log;
    VirtualEndorsement ve;
};

TEST_F(AreasTest, RectanglesFollowTheEdgeRules) {
    struct Row {
        int x, y, w, h;
        bool ok;
        size_t wrongLines;
    } rows[] = {
        {0, 4250, -1499, -3624, true, 0}, // the default area 0 read back
        {0, 100, -50, -10, true, 0},      // right edge negative with left 0
        {5, 100, -50, -10, false, 1},     // right negative needs left 0
        {-300, 100, 301, -10, true, 0},   // left negative, right 0
        {-300, 100, 304, -10, false, 1},  // left negative, right 3
        {0, 100, 10, 50, false, 1},       // bottom above top
        {0, 100, 10, -50, true, 0},
        {5, 100, -50, 50, false, 2},      // two broken rules, two lines
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << "," << r.w << "," << r.h);
        capture.clear();
        EXPECT_EQ(r.ok, SetRect(1, r.x, r.y, r.w, r.h));
        EXPECT_EQ(r.wrongLines, capture.count("CheckAreaProperty: wrong RECT"));
    }
}

TEST_F(AreasTest, ScalarPropertiesAreCheckedEachWithItsOwnMessage) {
    struct Row {
        unsigned property, value;
        bool ok;
        const char* message;
    } rows[] = {
        {VE_PROP_UNIT, 2, false, "CheckAreaProperty: wrong UNIT"},
        {VE_PROP_UNIT, 0, true, "VE Unit = 0"},
        {VE_PROP_FLAGS, 16, false, "CheckAreaProperty: wrong FLAGS"},
        {VE_PROP_FLAGS, 15, true, "VE Flags = 0x0000000F"},
        {VE_PROP_ROTATE, 4, false, "CheckAreaProperty: wrong ROTATE"},
        {VE_PROP_ROTATE, 3, true, "VE Rotation = 3"},
        {VE_PROP_COLOR, 0xFFFFFFFF, true, "VE Clr = 0xFFFFFFFF"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message);
        capture.clear();
        uint32_t v = r.value;
        EXPECT_EQ(r.ok, ve.SetAreaProperty(2, r.property, &v));
        EXPECT_TRUE(capture.contains(r.message));
        uint32_t back = 12345;
        ASSERT_TRUE(ve.GetAreaProperty(2, r.property, &back));
        if (r.ok)
            EXPECT_EQ(r.value, back);
        else
            EXPECT_NE(r.value, back);
    }
    uint32_t v = 0;
    capture.clear();
    EXPECT_FALSE(ve.SetAreaProperty(8, 6, nullptr));
    EXPECT_EQ(3u, capture.count("SetAreaProperty: wrong parameter"));
    EXPECT_FALSE(ve.GetAreaProperty(8, 0, &v));
    EXPECT_FALSE(ve.GetAreaProperty(0, 6, &v));
    EXPECT_FALSE(ve.GetAreaProperty(0, 0, nullptr));
}

TEST_F(AreasTest, DefaultsReadBackAsStored) {
    int32_t rect[4];
    ASSERT_TRUE(ve.GetAreaProperty(0, VE_PROP_RECT, rect));
    EXPECT_EQ((std::vector<int32_t>{0, 4250, -1499, -3624}), std::vector<int32_t>(rect, rect + 4));
    uint32_t unit, color, flags, rotation;
    ve.GetAreaProperty(0, VE_PROP_UNIT, &unit);
    ve.GetAreaProperty(0, VE_PROP_COLOR, &color);
    ve.GetAreaProperty(0, VE_PROP_FLAGS, &flags);
    ve.GetAreaProperty(0, VE_PROP_ROTATE, &rotation);
    EXPECT_EQ(1u, unit);
    EXPECT_EQ(0u, color);
    EXPECT_EQ(2u, flags);
    EXPECT_EQ(3u, rotation);
    ASSERT_TRUE(SetRect(0, rect[0], rect[1], rect[2], rect[3]));
    EXPECT_EQ(-1500, ve.area(0).right);
    EXPECT_EQ(625, ve.area(0).bottom);
    EXPECT_EQ(3000, ve.area(1).left);
    EXPECT_EQ(-3000, ve.area(2).left);
    EXPECT_EQ(0, ve.area(5).top);
}

TEST_F(AreasTest, AllZeroFontStoresTheDefaultAndFaceNamesAreTerminated) {
    SKAPI_FONT font;
    std::memset(&font, 'x', sizeof font);
    font.height = 30;
    ASSERT_TRUE(ve.SetAreaProperty(3, VE_PROP_FONT, &font));
    SKAPI_FONT back;
    ve.GetAreaProperty(3, VE_PROP_FONT, &back);
    EXPECT_EQ(255u, strnlen(back.faceName, 256));
    std::memset(&font, 0, sizeof font);
    ASSERT_TRUE(ve.SetAreaProperty(3, VE_PROP_FONT, &font));
    ve.GetAreaProperty(3, VE_PROP_FONT, &back);
    EXPECT_EQ(10, back.height);
    EXPECT_STREQ("Arial", back.faceName);
    EXPECT_TRUE(capture.contains("VE Font = (Arial,10,0)"));
}

TEST_F(AreasTest, SetDataReplacesTextAndBitmapAndRefusesOtherSources) {
    char text[] = "PAID";
    char path[] = "/tmp/stamp.bmp";
    char empty[] = "";
    ENDORSEMENT_AREA_DATA d{7, 0, empty, 0, path};
    ASSERT_TRUE(ve.SetData(1, &d));
    EXPECT_EQ(nullptr, ve.data(1).text);
    EXPECT_STREQ(path, ve.data(1).bitmap);
    EXPECT_NE(path, ve.data(1).bitmap) << "the object keeps its own copy";
    ENDORSEMENT_AREA_DATA second{8, 0, text, 0, nullptr};
    ASSERT_TRUE(ve.SetData(1, &second));
    EXPECT_STREQ("PAID", ve.data(1).text);
    EXPECT_EQ(nullptr, ve.data(1).bitmap);
    EXPECT_EQ(8u, ve.data(1).documentId);
    ENDORSEMENT_AREA_DATA memory{9, 0, empty, 1, path};
    EXPECT_FALSE(ve.SetData(1, &memory));
    EXPECT_STREQ("PAID", ve.data(1).text);
    EXPECT_FALSE(ve.SetData(8, &second));
    EXPECT_FALSE(ve.SetData(0, nullptr));
}

TEST_F(AreasTest, AssignmentCopiesAreasAndDataIntoOwnCopies) {
    char text[] = "COPY";
    ENDORSEMENT_AREA_DATA d{1, 0, text, 0, nullptr};
    ASSERT_TRUE(ve.SetData(4, &d));
    uint32_t rotation = 2;
    ASSERT_TRUE(ve.SetAreaProperty(4, VE_PROP_ROTATE, &rotation));
    ve = ve; // nothing happens
    EXPECT_STREQ("COPY", ve.data(4).text);
    {
        VirtualEndorsement copy(nullptr);
        copy = ve;
        EXPECT_STREQ("COPY", copy.data(4).text);
        EXPECT_NE(ve.data(4).text, copy.data(4).text);
        EXPECT_EQ(2u, copy.area(4).rotation);
    }
    EXPECT_STREQ("COPY", ve.data(4).text) << "the copy freed only its own";
}

TEST(EndorsementUnits, ConvertAnglesAndAlignments) {
    EXPECT_EQ(850, VirtualEndorsement::ConvertUnitToPixel(4250, 200, 1));
    EXPECT_EQ(78, VirtualEndorsement::ConvertUnitToPixel(10, 200, 0));
    EXPECT_EQ(-300, VirtualEndorsement::ConvertUnitToPixel(-1500, 200, 1));
    EXPECT_EQ(-78, VirtualEndorsement::ConvertUnitToPixel(-10, 200, 0));
    EXPECT_EQ(0, VirtualEndorsement::ConvertUnitToPixel(100, 200, 2));
    const std::map<unsigned, int> angles = {{0, 0}, {1, 90}, {2, 180}, {3, 270}, {4, 0}};
    for (auto [r, a] : angles)
        EXPECT_EQ(a, VirtualEndorsement::GetAngle(r));
    const std::map<unsigned, int> formats = {{7, 0}, {6, 256}, {4, 512}, {8, 0}, {2, 256}, {0, 0}};
    for (auto [flags, f] : formats) {
        ENDORSEMENT_AREA_PROPERTIES a{};
        a.flags = flags;
        EXPECT_EQ(f, VirtualEndorsement::GetDrawTextFormat(&a)) << flags;
    }
}

TEST(EndorsementPlacement, AreasLandWhereTheirEdgesSay) {
    VirtualEndorsement ve(nullptr);
    const int W = 1600, H = 1000;
    VEPlacement p0 = VirtualEndorsement::Place(&ve.area(0), W, H, 200, 200);
    EXPECT_EQ(W - 302, p0.x0);
    EXPECT_EQ(W - 1, p0.x1);
    EXPECT_EQ(149, p0.y0); // H - 851
    EXPECT_EQ(H - 126, p0.y1);
    EXPECT_EQ(301, std::abs(p0.x1 - p0.x0));
    EXPECT_EQ(725, std::abs(p0.y0 - p0.y1));
    VEPlacement tall = VirtualEndorsement::Place(&ve.area(0), W, 500, 200, 200);
    EXPECT_EQ(0, tall.y0);
    // Area 1: from 3000 thousandths on the left to 1500 from the right.
    VEPlacement p1 = VirtualEndorsement::Place(&ve.area(1), W, H, 200, 200);
    EXPECT_EQ(599, p1.x0);
    EXPECT_EQ(W - 301, p1.x1);
    // Area 2: from the margin to 3000 thousandths.
    VEPlacement p2 = VirtualEndorsement::Place(&ve.area(2), W, H, 200, 200);
    EXPECT_EQ(29, p2.x0);
    EXPECT_EQ(599, p2.x1);
    // An all-zero area spans the width from the margin and only the bottom row.
    VEPlacement p5 = VirtualEndorsement::Place(&ve.area(5), W, H, 200, 200);
    EXPECT_EQ(29, p5.x0);
    EXPECT_EQ(W - 1, p5.x1);
    EXPECT_EQ(H - 1, p5.y0);
    EXPECT_EQ(H - 1, p5.y1);
}

int CharWidth(const std::string& s) { return int(s.size()) * 10; }

TEST(EndorsementWordWrap, BreaksAtBlanksAndLineFeedsAndEnds) {
    struct Row {
        const char* text;
        int width;
        const char* wrapped;
    } rows[] = {
        {"alpha beta", 60, "alpha\nbeta\n"},
        {"alpha\n\nbeta", 60, "alpha\nbeta\n"},
        {"alpha beta", 200, "alpha beta\n"},
        {"a  b   c", 200, "a b c\n"},
        {"enormousword x", 40, "enormousword\nx\n"}, // a word wider than the box is a line of its own
        {"x enormousword y", 40, "x\nenormousword\ny\n"},
        {"", 40, ""},
        {"\n\n", 40, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.wrapped, WrapWords(r.text, r.width, CharWidth));
    }
    EXPECT_EQ("ab\n", WrapWords("ab", 0, CharWidth)) << "an empty box still ends";
}

TEST(EndorsementFonts, PrinterAndAreaFontsFollowTheRecord) {
    FontEnumerator fonts(std::vector<std::string>{"Arial", "DejaVu Sans"});
    EXPECT_TRUE(fonts.Exists(std::string("Arial")));
    EXPECT_FALSE(fonts.Exists(std::string("arial")));
    FontEnumerator copy(fonts);
    EXPECT_TRUE(copy.Exists(std::string("DejaVu Sans")));

    FontChoice none = ChoosePrinterFont(nullptr, &fonts, 16);
    EXPECT_EQ(20, none.size);
    EXPECT_EQ("Arial", none.face);
    EXPECT_FALSE(none.faceUnknown);

    SKAPI_FONT f{};
    f.height = 10;
    std::strcpy(f.faceName, "Arial");
    EXPECT_EQ(14, ChoosePrinterFont(&f, &fonts, 16).size);
    std::strcpy(f.faceName, "arial");
    FontChoice lower = ChoosePrinterFont(&f, &fonts, 16);
    EXPECT_TRUE(lower.faceUnknown);
    EXPECT_EQ("Arial", lower.face);
    EXPECT_EQ(14, lower.size);
    std::strcpy(f.faceName, "DejaVu Sans");
    f.weight = 700;
    f.characterFamily = 6;
    f.underline = 1;
    f.italic = 1;
    FontChoice dejavu = ChoosePrinterFont(&f, &fonts, 16);
    EXPECT_EQ(10, dejavu.size);
    EXPECT_EQ(FontWeightNormal, dejavu.weight);
    EXPECT_EQ(FontFamilyDefault, dejavu.family);
    EXPECT_EQ(FontStyleItalic, dejavu.style);
    EXPECT_TRUE(dejavu.underline);
    FontChoice area = ChooseEndorsementFont(&f, &fonts, 27);
    EXPECT_FALSE(area.underline);
    f.weight = 1;
    f.characterFamily = 4;
    FontChoice bold = ChoosePrinterFont(&f, &fonts, 16);
    EXPECT_EQ(FontWeightBold, bold.weight);
    EXPECT_EQ(74, bold.family);

    SKAPI_FONT onlySet{};
    onlySet.characterSet = 1;
    FontChoice zero = ChoosePrinterFont(&onlySet, &fonts, 16);
    EXPECT_TRUE(zero.faceUnknown);
    EXPECT_EQ("", zero.givenFace);
    EXPECT_EQ(4, zero.size);

    SKAPI_FONT huge{};
    huge.height = -50;
    std::memset(huge.faceName, 'Z', sizeof huge.faceName); // unterminated
    FontChoice clamped = ChoosePrinterFont(&huge, &fonts, 16);
    EXPECT_TRUE(clamped.clamped);
    EXPECT_EQ(1, clamped.size);
    EXPECT_EQ(255u, clamped.givenFace.size());
    huge.height = 100000;
    EXPECT_EQ(4000, ChooseEndorsementFont(&huge, &fonts, 27).size);
    std::strcpy(huge.faceName, "Arial");
    huge.height = 10;
    EXPECT_EQ(10, ChooseEndorsementFont(&huge, &fonts, 27).size) << "areas do not enlarge Arial";
}

TEST(DrawingPlace, MainThreadOnlyForTheWorkerOfAForeignWxApplication) {
    struct Row {
        bool display, worker, mainThread;
        const char* app;
        DrawPlace place;
    } rows[] = {
        {false, true, false, "HostApp", DrawPlace::Refused},
        {true, true, false, "HostApp", DrawPlace::MainThread},
        {true, false, false, "HostApp", DrawPlace::Direct},
        {true, true, true, "HostApp", DrawPlace::Direct},
        {true, true, false, "wxScryonAPI", DrawPlace::Direct},
        {true, true, false, nullptr, DrawPlace::Direct},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.place, ChooseDrawPlace(r.display, r.worker, r.mainThread, r.app)) << (r.app ? r.app : "none");
}

} // namespace
