// The single-operation functions of the real libPixvoMRT4.so, loaded by file: each runs its step
// once on a whole small page, and gives the result and bytes the step itself gives on the same page.
#include "Pages.h"
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/FilterSteps.h"
#include "PixvoKorrin/GRC.h"
#include "PixvoKorrin/GeometrySteps.h"
#include "PixvoKorrin/GrayToBinary.h"
#include "PixvoKorrin/MeasureSteps.h"
#include "PixvoKorrin/RawSteps.h"
#include "PixvoKorrin/ToneSteps.h"
#include "TempDir.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

CImg page(long width, long height, long bps, long spp, unsigned seed) {
    CImg image;
    EXPECT_TRUE(image.createImg(width, height, bps, spp, Mrl::PIXEL_ORDER, 300, 300));
    std::mt19937 random(seed);
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = static_cast<unsigned char>(random());
    return image;
}

// A light grey page with a few dark strokes: edges to count, tones to binarise.
CImg written(long width, long height) {
    CImg image;
    EXPECT_TRUE(image.createImg(width, height, 8, 1, Mrl::PIXEL_ORDER, 300, 300));
    std::memset(image.getImage(), 230, image.getImageSize());
    for (long y = height / 4; y < height * 3 / 4; y += 6)
        for (long x = width / 5; x < width * 4 / 5; ++x)
            if ((x / 3) % 3 != 0)
                image.getImage()[y * image.getSync() + x] = 20;
    return image;
}

std::vector<unsigned char> bytes(const CImg& image) {
    if (image.isNull())
        return {};
    return {image.getImage(), image.getImage() + image.getImageSize()};
}

struct Shape {
    long width, height, bps, spp;
    bool operator==(const Shape&) const = default;
};
Shape shapeOf(const CImg& image) {
    return {image.getWidth(), image.getHeight(), image.getBps(), image.getSpp()};
}

// The step the chain makes for an operation, by its name.
std::unique_ptr<CIPBase> stepNamed(const char* name) {
    CIPBase* step = makeFilterStep(name);
    if (step == nullptr)
        step = makeRawStep(name);
    if (step == nullptr)
        step = makeToneStep(name);
    if (step == nullptr)
        step = makeGeometryStep(name);
    if (step == nullptr)
        step = makeMeasureStep(name);
    if (step == nullptr && std::string(name) == "GrayToBinary")
        step = new CGrayToBinary;
    return std::unique_ptr<CIPBase>(step);
}

// The step alone on a whole page: its record, then the page.
long runStep(CIPBase& step, CImg& image, void* record) {
    const long r = step.setInfo(image, record);
    return r != 0 ? r : step.IP(image);
}

long runStep(const char* name, CImg& image, void* record) {
    auto step = stepNamed(name);
    EXPECT_NE(step, nullptr) << name;
    return step ? runStep(*step, image, record) : -1;
}

tagGRCINFO grcRecord(unsigned char brightness, unsigned char contrast) {
    tagGRCINFO r{};
    r.ulSize = sizeof r;
    r.ucBrightness = brightness;
    r.ucContrast = contrast;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 256; ++i)
            r.ucTables[t][i] = static_cast<unsigned char>(255 - i);
    return r;
}

class Library {
public:
    Library() {
        ::setenv("PELLIX_MORROW_DEBUG_DIR", m_dir.path().c_str(), 1);
        m_handle = dlopen(PIXVO_MRT4_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }
    ~Library() {
        if (m_handle != nullptr)
            dlclose(m_handle);
        ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return m_handle != nullptr; }
    template <class F> F find(const char* mangled) const {
        return reinterpret_cast<F>(dlsym(m_handle, mangled));
    }

private:
    TempDir m_dir;
    void* m_handle = nullptr;
};

struct Mrt4SingleOperation : ::testing::Test {
    Library library;
    void SetUp() override { ASSERT_TRUE(library.loaded()) << dlerror(); }
};

// An operation on one image with its record, and the same step run alone on a copy of the page.
struct Case {
    const char* what;
    CImg input;
    std::function<int(const Library&, CImg&)> exported;
    std::function<long(CImg&)> step;
};

template <class R> using WithRecord = int (*)(CImg&, R*);
using WithoutRecord = int (*)(CImg&);

template <class R> std::function<int(const Library&, CImg&)> call(const char* mangled, R record) {
    return [mangled, record](const Library& l, CImg& image) mutable {
        auto f = l.find<WithRecord<R>>(mangled);
        EXPECT_NE(f, nullptr) << mangled;
        return f != nullptr ? f(image, &record) : -1;
    };
}

std::function<int(const Library&, CImg&)> call(const char* mangled) {
    return [mangled](const Library& l, CImg& image) {
        auto f = l.find<WithoutRecord>(mangled);
        EXPECT_NE(f, nullptr) << mangled;
        return f != nullptr ? f(image) : -1;
    };
}

template <class R> std::function<long(CImg&)> alone(const char* name, R record) {
    return [name, record](CImg& image) mutable { return runStep(name, image, &record); };
}

std::function<long(CImg&)> alone(const char* name) {
    return [name](CImg& image) { return runStep(name, image, nullptr); };
}

constexpr const char* kDropOut = "_ZN3Mrl5Pixvo4MRT412DropOutColorERNS0_4CImgEPNS0_19tagDROPOUTCOLORINFOE";
constexpr const char* kEmphasisColor =
    "_ZN3Mrl5Pixvo4MRT413EmphasisColorERNS0_4CImgEPNS0_19tagDROPOUTCOLORINFOE";
constexpr const char* kEraseBack =
    "_ZN3Mrl5Pixvo4MRT413EraseBackPageERNS0_4CImgEPNS0_20tagERASEBACKPAGEINFOE";
constexpr const char* kColorToGray = "_ZN3Mrl5Pixvo4MRT411ColorToGrayERNS0_4CImgE";
constexpr const char* kGRC = "_ZN3Mrl5Pixvo4MRT43GRCERNS0_4CImgEPNS0_10tagGRCINFOENS0_9ColorModeEb";
constexpr const char* kEmphasisEdge =
    "_ZN3Mrl5Pixvo4MRT412EmphasisEdgeERNS0_4CImgEPNS0_19tagEMPHASISEDGEINFOE";
constexpr const char* kGrayToBinary =
    "_ZN3Mrl5Pixvo4MRT412GrayToBinaryERNS0_4CImgEPNS0_19tagGRAYTOBINARYINFOE";
constexpr const char* kInverse = "_ZN3Mrl5Pixvo4MRT47InverseERNS0_4CImgE";
constexpr const char* kTextDirection =
    "_ZN3Mrl5Pixvo4MRT418TextImageDirectionERNS0_4CImgEPNS0_25tagTEXTIMAGEDIRECTIONINFOE";
constexpr const char* kRotate = "_ZN3Mrl5Pixvo4MRT49Rotate90xERNS0_4CImgEPNS0_16tagROTATE90XINFOE";
constexpr const char* kBlank = "_ZN3Mrl5Pixvo4MRT411IsBlankPageERNS0_4CImgEPNS0_16tagBLANKPAGEINFOE";
constexpr const char* kPutOnSide = "_ZN3Mrl5Pixvo4MRT414PutImageOnSideERNS0_4CImgES3_S3_";

using GRCFunction = int (*)(CImg&, tagGRCINFO*, ColorMode, bool);

std::function<int(const Library&, CImg&)> callGRC(tagGRCINFO record, ColorMode mode, bool errorDiffusion) {
    return [record, mode, errorDiffusion](const Library& l, CImg& image) mutable {
        auto f = l.find<GRCFunction>(kGRC);
        EXPECT_NE(f, nullptr);
        return f != nullptr ? f(image, &record, mode, errorDiffusion) : -1;
    };
}

std::function<long(CImg&)> aloneGRC(tagGRCINFO record, long mode, bool errorDiffusion) {
    return [record, mode, errorDiffusion](CImg& image) mutable {
        CGRC step;
        step.setMode(mode, false, errorDiffusion);
        return runStep(step, image, &record);
    };
}

std::function<long(CImg&)> aloneEdge(unsigned long level) {
    return [level](CImg& image) -> long {
        const tagEMPHASISEDGEINFO driver{sizeof driver, level};
        tagEMPHASISEDGEPARAM record{};
        if (!CNormalFilter::edgeEmphasisOf(image, &driver, record))
            return 0;
        return runStep("EmphasisEdge", image, &record);
    };
}

} // namespace

TEST_F(Mrt4SingleOperation, EachOperationGivesWhatItsStepGivesOnTheSamePage) {
    const CImg colour = page(37, 11, 8, 3, 1), grey = page(41, 13, 8, 1, 2), bilevel = page(29, 10, 1, 1, 3);
    const CImg text = written(120, 90);
    const tagDROPOUTCOLORINFO green{sizeof(tagDROPOUTCOLORINFO), {2}, nullptr, nullptr, 0, 0};
    const tagDROPOUTCOLORINFO greenBlue{sizeof(tagDROPOUTCOLORINFO), {3}, nullptr, nullptr, 0, 0};
    const tagDROPOUTCOLORINFO wrongSize{8, {2}, nullptr, nullptr, 0, 0};
    const tagERASEBACKPAGEINFO erase{sizeof(tagERASEBACKPAGEINFO), 3, 180};
    const tagGRAYTOBINARYINFO simple{sizeof(tagGRAYTOBINARYINFO), 0, 128, 128};
    const tagTEXTIMAGEDIRECTIONINFO direction{sizeof(tagTEXTIMAGEDIRECTIONINFO), 1, 0, 0, 0.0};
    const tagROTATE90XINFO quarter{16, 90}, half{16, 180}, back{16, -90}, badSize{8, 90};
    const std::vector<Case> cases = {
        {"drop-out keeps green", colour, call(kDropOut, green), alone("DropOutColor", green)},
        {"drop-out record of the wrong size", colour, call(kDropOut, wrongSize),
         alone("DropOutColor", wrongSize)},
        {"drop-out on grey", grey, call(kDropOut, green), alone("DropOutColor", green)},
        {"emphasis of green and blue", colour, call(kEmphasisColor, greenBlue),
         alone("EmphasisColor", greenBlue)},
        {"back-page erasing", colour, call(kEraseBack, erase), alone("EraseBackPage", erase)},
        {"colour to grey", colour, call(kColorToGray), alone("ColorToGray")},
        {"colour to grey on grey", grey, call(kColorToGray), alone("ColorToGray")},
        {"gamma and contrast, colour", colour, callGRC(grcRecord(90, 200), COLOR_MODE_COLOR, false),
         aloneGRC(grcRecord(90, 200), COLOR_MODE_COLOR, false)},
        {"gamma and contrast, grey", grey, callGRC(grcRecord(160, 40), COLOR_MODE_GRAY, false),
         aloneGRC(grcRecord(160, 40), COLOR_MODE_GRAY, false)},
        {"gamma and contrast, bilevel with diffusion", grey,
         callGRC(grcRecord(128, 128), COLOR_MODE_BINARY, true),
         aloneGRC(grcRecord(128, 128), COLOR_MODE_BINARY, true)},
        {"edge emphasis level 2, grey", grey, call(kEmphasisEdge, tagEMPHASISEDGEINFO{16, 2}), aloneEdge(2)},
        {"edge emphasis level 5, colour", colour, call(kEmphasisEdge, tagEMPHASISEDGEINFO{16, 5}),
         aloneEdge(5)},
        {"edge emphasis level without a filter", grey, call(kEmphasisEdge, tagEMPHASISEDGEINFO{16, 6}),
         aloneEdge(6)},
        {"grey to bilevel", text, call(kGrayToBinary, simple), alone("GrayToBinary", simple)},
        {"inversion, grey", grey, call(kInverse), alone("Inverse")},
        {"inversion, bilevel", bilevel, call(kInverse), alone("Inverse")},
        {"inversion, colour", colour, call(kInverse), alone("Inverse")},
        {"text direction", text, call(kTextDirection, direction), alone("TextImageDirection", direction)},
        {"quarter turn, grey", grey, call(kRotate, quarter), alone("Rotate90x", tagROTATEPARAM{16, 90})},
        {"quarter turn, bilevel", bilevel, call(kRotate, quarter),
         alone("Rotate90x", tagROTATEPARAM{16, 90})},
        {"half turn, colour", colour, call(kRotate, half), alone("Rotate90x", tagROTATEPARAM{16, 180})},
        {"turn back by a quarter", grey, call(kRotate, back), alone("Rotate90x", tagROTATEPARAM{16, -90})},
        {"turn record of the wrong size", grey, call(kRotate, badSize),
         alone("Rotate90x", tagROTATEPARAM{8, 90})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImg viaLibrary = c.input, viaStep = c.input;
        const int got = c.exported(library, viaLibrary);
        const long want = c.step(viaStep);
        EXPECT_EQ(got, want);
        EXPECT_EQ(shapeOf(viaLibrary), shapeOf(viaStep));
        EXPECT_EQ(bytes(viaLibrary), bytes(viaStep));
    }
}

TEST_F(Mrt4SingleOperation, OperationsThatChangeThePageDoSoAndRefusedOnesLeaveItAlone) {
    // The comparison above would pass for a function that does nothing where its step does nothing
    // either: these pages do change, or stay as they were on refusal.
    const CImg colour = page(37, 11, 8, 3, 4), grey = page(41, 13, 8, 1, 5);
    struct Expect {
        const char* what;
        CImg input;
        std::function<int(const Library&, CImg&)> exported;
        int result;
        bool changed;
        Shape shape;
    };
    const tagDROPOUTCOLORINFO red{sizeof(tagDROPOUTCOLORINFO), {1}, nullptr, nullptr, 0, 0};
    const std::vector<Expect> cases = {
        {"drop-out", colour, call(kDropOut, red), 0, true, {37, 11, 8, 3}},
        {"colour to grey", colour, call(kColorToGray), 0, true, {37, 11, 8, 1}},
        {"inversion", grey, call(kInverse), 0, true, {41, 13, 8, 1}},
        {"quarter turn", grey, call(kRotate, tagROTATE90XINFO{16, 450}), 0, true, {13, 41, 8, 1}},
        {"whole turn", grey, call(kRotate, tagROTATE90XINFO{16, -360}), 0, false, {41, 13, 8, 1}},
        {"turn back by a quarter", grey, call(kRotate, tagROTATE90XINFO{16, -90}), 1, false, {41, 13, 8, 1}},
        {"turn off the quarters", grey, call(kRotate, tagROTATE90XINFO{16, 45}), 2, false, {41, 13, 8, 1}},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.what);
        CImg image = c.input;
        EXPECT_EQ(c.exported(library, image), c.result);
        EXPECT_EQ(shapeOf(image), c.shape);
        if (!c.changed) {
            EXPECT_EQ(bytes(image), bytes(c.input));
        } else if (shapeOf(image) == shapeOf(c.input)) {
            EXPECT_NE(bytes(image), bytes(c.input));
        }
    }
}

TEST_F(Mrt4SingleOperation, MissingRecordsAreRefusedWithoutTouchingThePage) {
    const CImg grey = page(20, 9, 8, 1, 6), colour = page(20, 9, 8, 3, 7);
    using Null = std::function<int(const Library&, CImg&)>;
    auto nullOf = [](auto* typed, const char* mangled) -> Null {
        using R = std::remove_pointer_t<decltype(typed)>;
        return [mangled](const Library& l, CImg& image) {
            auto f = l.find<WithRecord<R>>(mangled);
            EXPECT_NE(f, nullptr) << mangled;
            return f != nullptr ? f(image, nullptr) : -1;
        };
    };
    const std::vector<std::pair<const char*, Null>> cases = {
        {"drop-out", nullOf(static_cast<tagDROPOUTCOLORINFO*>(nullptr), kDropOut)},
        {"emphasis", nullOf(static_cast<tagDROPOUTCOLORINFO*>(nullptr), kEmphasisColor)},
        {"erase back page", nullOf(static_cast<tagERASEBACKPAGEINFO*>(nullptr), kEraseBack)},
        {"edge emphasis", nullOf(static_cast<tagEMPHASISEDGEINFO*>(nullptr), kEmphasisEdge)},
        {"grey to bilevel", nullOf(static_cast<tagGRAYTOBINARYINFO*>(nullptr), kGrayToBinary)},
        {"text direction", nullOf(static_cast<tagTEXTIMAGEDIRECTIONINFO*>(nullptr), kTextDirection)},
        {"turn", nullOf(static_cast<tagROTATE90XINFO*>(nullptr), kRotate)},
        {"blank page", nullOf(static_cast<tagBLANKPAGEINFO*>(nullptr), kBlank)},
        {"gamma and contrast",
         [](const Library& l, CImg& image) {
             auto f = l.find<GRCFunction>(kGRC);
             return f != nullptr ? f(image, nullptr, COLOR_MODE_GRAY, false) : -1;
         }},
    };
    for (const auto& [what, run] : cases)
        for (const CImg* input : {&grey, &colour}) {
            SCOPED_TRACE(what);
            CImg image = *input;
            EXPECT_EQ(run(library, image), 2);
            EXPECT_EQ(bytes(image), bytes(*input));
            EXPECT_EQ(shapeOf(image), shapeOf(*input));
        }
}

TEST_F(Mrt4SingleOperation, BlankPageVerdictGoesIntoTheRecordAsTheStepDecides) {
    auto blank = library.find<int (*)(CImg&, tagBLANKPAGEINFO*)>(kBlank);
    ASSERT_NE(blank, nullptr);
    using measures::Form;
    using measures::Kind;
    struct Row {
        const char* what;
        Kind kind;
        Form form;
        long dpi, slice;
        unsigned long size;
        int result;
        unsigned char verdict;
    };
    const Row rows[] = {
        {"dusty blank paper, grey", Kind::Blank, Form::Grey, 300, 20, 24, 0, 1},
        {"dusty blank paper, colour", Kind::Blank, Form::Colour, 200, 20, 24, 0, 1},
        {"printed type, grey", Kind::Text, Form::Grey, 300, 20, 24, 0, 0},
        {"printed type, bilevel", Kind::Text, Form::Bilevel, 200, 20, 24, 0, 0},
        {"colour print", Kind::ColourPrint, Form::Colour, 300, 20, 24, 0, 0},
        {"test switched off", Kind::Blank, Form::Grey, 300, 0, 24, 0, 0},
        {"record of the wrong size", Kind::Blank, Form::Grey, 300, 20, 32, 2, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CImg& input = measures::page(r.kind, r.form, r.dpi);
        CImg viaLibrary = input, viaStep = input;
        tagBLANKPAGEINFO record{r.size, r.slice, 7};
        ASSERT_EQ(blank(viaLibrary, &record), r.result);
        EXPECT_EQ(bytes(viaLibrary), bytes(input));
        EXPECT_EQ(record.bBlankPage, r.verdict) << "a refused record keeps its verdict byte";
        if (r.result != 0)
            continue;
        unsigned char verdict = 9;
        tagISBLANKPAGEPARAM param{};
        param.ulSize = sizeof param;
        param.lBlankSkipSlice = r.slice;
        param.pbBlank = &verdict;
        param.ucLevel[0] = param.ucLevel[1] = 128;
        ASSERT_EQ(runStep("IsBlankPage", viaStep, &param), 0);
        EXPECT_EQ(record.bBlankPage, verdict);
    }
}

TEST_F(Mrt4SingleOperation, PutImageOnSideJoinsTheTwoImagesIntoTheOutput) {
    auto join = library.find<int (*)(CImg&, CImg&, CImg&)>(kPutOnSide);
    ASSERT_NE(join, nullptr);
    struct Row {
        const char* what;
        CImg left, right;
    };
    const std::vector<Row> rows = {
        {"grey pages", page(30, 12, 8, 1, 8), page(30, 12, 8, 1, 9)},
        {"colour pages", page(17, 6, 8, 3, 10), page(17, 6, 8, 3, 11)},
        {"bilevel pages off the byte grid", page(13, 5, 1, 1, 12), page(13, 5, 1, 1, 13)},
        {"pages of different heights", page(10, 4, 8, 1, 14), page(10, 7, 8, 1, 15)},
        {"grey beside colour", page(10, 4, 8, 1, 16), page(10, 4, 8, 3, 17)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CImg left = r.left, right = r.right, output;
        const int got = join(output, left, right);

        CImg stepLeft = r.left, stepRight = r.right;
        tagPUTIMAGEONSIDEINFO record{};
        record.ulSize = sizeof record;
        record.nAlign = 1;
        record.pOther = &stepRight;
        record.bStepImageLeft = true;
        const long want = runStep("PutImageOnSide", stepLeft, &record);
        ASSERT_EQ(got, want);
        if (got != 0) {
            EXPECT_TRUE(output.isNull()) << "a refused join leaves the output alone";
            continue;
        }
        EXPECT_TRUE(left.isNull()) << "the output takes the joined image over";
        EXPECT_EQ(bytes(right), bytes(r.right));
        EXPECT_EQ(shapeOf(output), shapeOf(stepLeft));
        EXPECT_EQ(bytes(output), bytes(stepLeft));
        EXPECT_EQ(output.getWidth(), r.left.getWidth() + r.right.getWidth());
    }
}
