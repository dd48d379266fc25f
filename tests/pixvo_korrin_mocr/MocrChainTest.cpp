// The code-line step in the chain of the real libPixvoMRT4.so, loaded by file from the drivers
// folder with the decoder it links beside it: whole pages and pages in strips read the same line,
// the combiner's record as its own trace shows it, and one copy of each library in the process.
#include "CodeLinePages.h"
#include "TempDir.h"
#include "TempHome.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using micrmodel::Font;
namespace fs = std::filesystem;

namespace {

using Filter = int (*)(void*, CImg&, CImg&, tagFILTERSIMPLEXINFO*);
using DuplexFilter = int (*)(void*, CImg&, CImg&, CImg&, tagFILTERDUPLEXINFO*);

// The library, loaded once for the program with its debug folder set: the chain's log and the
// decoder's trace, both on because their files exist when the libraries load.
struct Library {
    TempDir folder;
    void* handle = nullptr;
    void* (*create)() = nullptr;
    void (*destroy)(void*) = nullptr;
    Filter page = nullptr, first = nullptr, middle = nullptr, last = nullptr;
    DuplexFilter duplex[4] = {}; // whole, first, middle, last

    Library() {
        ::setenv("PELLIX_MORROW_DEBUG_DIR", folder.path().c_str(), 1);
        writeWhole(folder.file("Pixvo.log"), "");
        writeWhole(folder.file("MrlMocr.html"), "");
        handle = dlopen(pellix_test_path("Mrt4MocrChainTests", "PIXVO_MRT4_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        create = reinterpret_cast<void* (*)()>(dlsym(handle, "_ZN3Mrl5Pixvo4MRT411createPixvoEv"));
        destroy = reinterpret_cast<void (*)(void*)>(dlsym(handle, "_ZN3Mrl5Pixvo4MRT411deletePixvoEPv"));
        page = reinterpret_cast<Filter>(
            dlsym(handle, "_ZN3Mrl5Pixvo4MRT413FilterSimplexEPvRNS0_4CImgES4_PNS1_20tagFILTERSIMPLEXINFOE"));
        first = reinterpret_cast<Filter>(
            dlsym(handle, "_ZN3Mrl5Pixvo4MRT418FilterSimplexFirstEPvRNS0_4CImgES4_PNS1_20tagFILTERSIMPLEXINFOE"));
        middle = reinterpret_cast<Filter>(
            dlsym(handle, "_ZN3Mrl5Pixvo4MRT419FilterSimplexMiddleEPvRNS0_4CImgES4_PNS1_20tagFILTERSIMPLEXINFOE"));
        last = reinterpret_cast<Filter>(
            dlsym(handle, "_ZN3Mrl5Pixvo4MRT417FilterSimplexLastEPvRNS0_4CImgES4_PNS1_20tagFILTERSIMPLEXINFOE"));
        const char* duplexNames[4] = {
            "_ZN3Mrl5Pixvo4MRT412FilterDuplexEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE",
            "_ZN3Mrl5Pixvo4MRT417FilterDuplexFirstEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE",
            "_ZN3Mrl5Pixvo4MRT418FilterDuplexMiddleEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE",
            "_ZN3Mrl5Pixvo4MRT416FilterDuplexLastEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE"};
        for (int k = 0; k < 4; ++k)
            duplex[k] = reinterpret_cast<DuplexFilter>(dlsym(handle, duplexNames[k]));
    }
    // Kept loaded to the end of the program, its folder removed at the end.
    static Library& get() {
        static Library library;
        return library;
    }
    // What a file of the debug folder holds, emptied for what comes next (the decoder's trace stops
    // growing at its maximum size).
    std::string grown(const std::string& name) {
        const std::string text = readWhole(folder.file(name));
        writeWhole(folder.file(name), "");
        return text;
    }
};

Mrl::tagIMAGEINFO desc(const CImg& page) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = page.getWidth();
    d.lHeight = page.getHeight();
    d.lBps = page.getBps();
    d.lSpp = page.getSpp();
    d.lSync = page.getSync();
    d.tImageSize = page.getImageSize();
    d.lXResolution = page.getXResolution();
    d.lYResolution = page.getYResolution();
    return d;
}

tagFILTERSIMPLEXINFO chainRecord(const CImg& page, tagMOCRINFO* mocr) {
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = r.outputInfo = desc(page);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    r.special.pMocrInfo = mocr;
    return r;
}

// Lines [from, to) of a page as a strip of its own.
CImg strip(const CImg& page, long from, long to) {
    CImg s;
    s.createImg(page.getWidth(), to - from, page.getSync(), 8, page.getSpp(), 0, page.getXResolution(),
                page.getYResolution());
    std::memcpy(s.getImage(), page.getImage() + from * page.getSync(), (to - from) * page.getSync());
    return s;
}

int decodes(const std::string& trace) {
    int n = 0;
    for (size_t at = trace.find("info.dwSize : 240"); at != std::string::npos;
         at = trace.find("info.dwSize : 240", at + 1))
        ++n;
    return n;
}

std::vector<unsigned char> bytes(const CImg& image) {
    return std::vector<unsigned char>(image.getImage(), image.getImage() + image.getImageSize());
}

struct Mrt4MocrChain : ::testing::Test {
    pellix::test::TempHome home;
    TempDir cwd;
    fs::path oldFolder = fs::current_path();
    Library& library = Library::get();
    void* chain = nullptr;
    void SetUp() override {
        fs::current_path(cwd.path());
        ASSERT_NE(library.handle, nullptr) << dlerror();
        ASSERT_NE(library.last, nullptr);
        chain = library.create();
        ASSERT_NE(chain, nullptr);
        library.grown("Pixvo.log");
        library.grown("MrlMocr.html");
    }
    void TearDown() override {
        library.destroy(chain);
        fs::current_path(oldFolder);
    }
};

} // namespace

TEST_F(Mrt4MocrChain, WholePagesAndPagesInStripsReadTheSameLineEqualToTheTruth) {
    for (Font font : {Font::E13B, Font::CMC7})
        for (int dpi : {200, 300})
            for (long spp : {1L, 3L}) {
                const auto& document = mocrtest::Random(font, dpi, 24, 700 + dpi + 10 * static_cast<uint32_t>(spp));
                const std::string what =
                    document.truth + " at " + std::to_string(dpi) + " dpi, " + std::to_string(spp) + " samples";
                const CImg input = mocrtest::PageOf(document.image, spp);
                // The whole page.
                mocrtest::Results whole;
                tagMOCRINFO record = mocrtest::Record(font, document, whole);
                tagFILTERSIMPLEXINFO r = chainRecord(input, &record);
                CImg in = input, wholeOut;
                ASSERT_EQ(library.page(chain, wholeOut, in, &r), 0) << what;
                EXPECT_EQ(decodes(library.grown("MrlMocr.html")), 1) << what;
                EXPECT_EQ(whole.text(whole.length), document.truth) << what;
                EXPECT_EQ(whole.length, static_cast<int>(document.truth.size() + 1)) << what;
                EXPECT_EQ(whole.recognized, 1) << what;
                EXPECT_EQ(bytes(wholeOut), bytes(input)) << what << ": the page is not changed";
                EXPECT_NE(library.grown("Pixvo.log").find("Mocr.IP[0] return 0"), std::string::npos) << what;
                // First, three middle strips and the last; the step runs once, on the whole page.
                mocrtest::Results strips;
                record = mocrtest::Record(font, document, strips);
                const long height = input.getHeight(), cut = height / 5;
                CImg out;
                for (int k = 0; k < 5; ++k) {
                    CImg s = strip(input, k * cut, k == 4 ? height : (k + 1) * cut);
                    const Filter call = k == 0 ? library.first : k == 4 ? library.last : library.middle;
                    ASSERT_EQ(call(chain, out, s, &r), 0) << what << " strip " << k;
                    const std::string trace = library.grown("MrlMocr.html");
                    EXPECT_EQ(decodes(trace), k < 4 ? 0 : 1) << what << " strip " << k;
                    if (k < 4) {
                        EXPECT_EQ(strips.length, -1) << what << ": read before the last strip";
                    }
                }
                EXPECT_NE(library.grown("Pixvo.log").find("Mocr.IP[3] return 0"), std::string::npos) << what;
                EXPECT_EQ(bytes(out), bytes(input)) << what;
                EXPECT_EQ(strips.length, whole.length) << what;
                EXPECT_EQ(strips.string, whole.string) << what;
                EXPECT_EQ(strips.first, whole.first) << what;
                EXPECT_EQ(strips.second, whole.second) << what;
                EXPECT_EQ(strips.confFirst, whole.confFirst) << what;
                EXPECT_EQ(strips.confSecond, whole.confSecond) << what;
            }
}

TEST_F(Mrt4MocrChain, EachSideOfADuplexPageReadsItsOwnLineWholeAndInStrips) {
    // Raw rows hold both sides, the front's samples at even places and the back's at odd ones, the
    // back seen from behind (mirrored along the row); each side has a code-line record and a step of
    // its own.
    for (int dpi : {200, 300}) {
        const auto& frontDocument = mocrtest::Random(Font::E13B, dpi, 20, 1200 + dpi);
        const auto& backDocument = mocrtest::Random(Font::E13B, dpi, 20, 1300 + dpi);
        const CImg front = mocrtest::PageOf(frontDocument.image), back = mocrtest::PageOf(backDocument.image);
        ASSERT_EQ(front.getWidth(), back.getWidth());
        ASSERT_EQ(front.getHeight(), back.getHeight());
        const long width = front.getWidth(), height = front.getHeight();
        CImg raw;
        ASSERT_TRUE(raw.createImg(2 * width, height, 8, 1, 0, dpi, dpi));
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x) {
                raw.getImage()[y * raw.getSync() + 2 * x] = front.getImage()[y * front.getSync() + x];
                raw.getImage()[y * raw.getSync() + 2 * x + 1] = back.getImage()[y * back.getSync() + width - 1 - x];
            }
        for (int strips : {0, 4}) {
            const std::string what = std::to_string(dpi) + " dpi, " + std::to_string(strips) + " strips";
            mocrtest::Results frontOut, backOut;
            tagMOCRINFO frontRecord = mocrtest::Record(Font::E13B, frontDocument, frontOut);
            tagMOCRINFO backRecord = mocrtest::Record(Font::E13B, backDocument, backOut);
            tagFILTERDUPLEXINFO r{};
            r.ulSize = sizeof r;
            r.scanInfo = r.outputInfo = desc(front);
            r.normal[0].ulSize = r.normal[1].ulSize = 168;
            r.special[0].ulSize = r.special[1].ulSize = 104;
            r.special[0].pMocrInfo = &frontRecord;
            r.special[1].pMocrInfo = &backRecord;
            CImg f, b;
            if (strips == 0) {
                CImg in = raw;
                ASSERT_EQ(library.duplex[0](chain, f, b, in, &r), 0) << what;
            } else {
                const long cut = height / strips;
                for (int k = 0; k < strips; ++k) {
                    CImg s = strip(raw, k * cut, k == strips - 1 ? height : (k + 1) * cut);
                    const int call = k == 0 ? 1 : k == strips - 1 ? 3 : 2;
                    ASSERT_EQ(library.duplex[call](chain, f, b, s, &r), 0) << what << " strip " << k;
                }
            }
            EXPECT_EQ(frontOut.text(frontOut.length), frontDocument.truth) << what;
            EXPECT_EQ(backOut.text(backOut.length), backDocument.truth) << what;
            EXPECT_EQ(bytes(f), bytes(front)) << what;
            EXPECT_EQ(bytes(b), bytes(back)) << what;
        }
    }
}

TEST_F(Mrt4MocrChain, TheCombinerReadsTheWaveformAloneBelow200DpiAndTheRecordAsTheStepFillsIt) {
    struct Case {
        int dpi;
        unsigned font;
        const char* mode;
        const char* lFont;
        int result;
    };
    // The picture of a 200 dpi document laid on pages that say they have other resolutions; at 196
    // the combiner takes the waveform alone and reads the line all the same. A font it does not
    // know (9) reaches it as 0 and is refused.
    const Case cases[] = {{196, 13, "info.mocrMode : 2", "info.lFont : 13", 0},
                          {200, 13, "info.mocrMode : 0", "info.lFont : 13", 0},
                          {199, 9, "info.mocrMode : 2", "info.lFont : 0", 2},
                          {200, 9, "info.mocrMode : 0", "info.lFont : 0", 2}};
    const auto& document = mocrtest::Random(Font::E13B, 200, 18, 901);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.dpi) + " dpi, font " + std::to_string(c.font);
        mocrtest::Results out;
        tagMOCRINFO record = mocrtest::Record(Font::E13B, document, out);
        record.font = c.font;
        CImg in = mocrtest::PageOf(document.image, 1, c.dpi), result;
        tagFILTERSIMPLEXINFO r = chainRecord(in, &record);
        ASSERT_EQ(library.page(chain, result, in, &r), c.result) << what;
        const std::string trace = library.grown("MrlMocr.html");
        EXPECT_NE(trace.find(c.mode), std::string::npos) << what;
        EXPECT_NE(trace.find(c.lFont), std::string::npos) << what;
        EXPECT_NE(trace.find("info.Micr.lChannel : 3"), std::string::npos) << what;
        EXPECT_NE(trace.find("info.Micr.lMicroMeterPerSample : 50"), std::string::npos) << what;
        EXPECT_NE(trace.find("info.Ocr.rect.left : 10"), std::string::npos) << what;
        EXPECT_NE(trace.find("info.Ocr.lResolution : " + std::to_string(c.dpi)), std::string::npos) << what;
        if (c.result == 0) {
            EXPECT_EQ(out.text(out.length), document.truth) << what;
        } else {
            EXPECT_TRUE(out.allUntouched()) << what;
            EXPECT_NE(library.grown("Pixvo.log").find("CMocr::Mocr m_mocr->Decode() failed: "), std::string::npos);
        }
    }
}

TEST_F(Mrt4MocrChain, WithoutItsRecordTheStepIsLeftOut) {
    const auto& document = mocrtest::Random(Font::CMC7, 300, 10, 77);
    CImg grey = mocrtest::PageOf(document.image), result;
    tagFILTERSIMPLEXINFO r = chainRecord(grey, nullptr);
    EXPECT_EQ(library.page(chain, result, grey, &r), 0);
    EXPECT_EQ(library.grown("Pixvo.log").find("Mocr.IP"), std::string::npos);
    EXPECT_EQ(decodes(library.grown("MrlMocr.html")), 0);
}

TEST_F(Mrt4MocrChain, TheProcessHoldsOneCopyOfEachMorrowLibraryFromTheChainsFolder) {
    // After a page is read, every Morrow library the chain and the decoder need is mapped from one
    // file, the one in the chain's own folder.
    const auto& document = mocrtest::Random(Font::E13B, 300, 12, 55);
    mocrtest::Results out;
    tagMOCRINFO record = mocrtest::Record(Font::E13B, document, out);
    CImg in = mocrtest::PageOf(document.image), result;
    tagFILTERSIMPLEXINFO r = chainRecord(in, &record);
    ASSERT_EQ(library.page(chain, result, in, &r), 0);
    ASSERT_EQ(out.text(out.length), document.truth);
    const fs::path folder = fs::canonical(pellix_test_path("Mrt4MocrChainTests", "PIXVO_MRT4_LIBRARY")).parent_path();
    std::map<std::string, std::set<std::pair<dev_t, ino_t>>> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const fs::path path = line.substr(slash);
        const std::string name = path.filename().string();
        for (const char* wanted :
             {"libPixvoMRT4.so", "libMrlIp.so", "libMrlMocr.so", "libMrlWin.so", "libMrlMicr.so", "libGlyvon.so"})
            if (name == wanted) {
                struct stat st {};
                ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
                files[name].insert({st.st_dev, st.st_ino});
                struct stat there {};
                ASSERT_EQ(::stat((folder / name).c_str(), &there), 0) << name;
                EXPECT_TRUE(st.st_dev == there.st_dev && st.st_ino == there.st_ino) << path << " is not " << folder / name;
            }
    }
    for (const char* wanted :
         {"libPixvoMRT4.so", "libMrlIp.so", "libMrlMocr.so", "libMrlWin.so", "libMrlMicr.so", "libGlyvon.so"})
        EXPECT_EQ(files[wanted].size(), 1u) << wanted;
}
