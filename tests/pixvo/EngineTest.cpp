// Text and PDF documents through the outside engine, here the stand-in engine, with the built
// Pixvo-turbo loaded as the plug-in core loads it.

#include "LogCapture.h"
#include "PixvoLibrary.h"

#include <gtest/gtest.h>

#include <picojson.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

std::string EngineDir() { return std::string(PIXVO_VONTAC_DIR) + "/full"; }
std::string PartialEngineDir() { return std::string(PIXVO_VONTAC_DIR) + "/partial"; }

std::string Hex32(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return text;
}

// A journal line with the work file's name (the path, a dot and six characters) given as the path.
std::string WithoutWorkName(const std::string& line, const std::string& path) {
    const std::size_t at = line.find(path + ".");
    if (at == std::string::npos || at + path.size() + 7 > line.size())
        return line;
    return line.substr(0, at + path.size()) + line.substr(at + path.size() + 7);
}

class PixvoEngine : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pixvo-engine-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        journal = (dir / "journal.txt").string();
        setenv("PIXVO_VONTAC_JOURNAL", journal.c_str(), 1);
        unsetenv("PIXVO_VONTAC_FILL");
        lib.open(PIXVO_LIBRARY);
        ASSERT_TRUE(lib.initialize("pellix_plugin", "2.1", &CaptureFuncs()));
        TakeLines();
    }
    void TearDown() override {
        lib.finalize();
        lib.close();
        unsetenv("PIXVO_VONTAC_JOURNAL");
        fs::remove_all(dir);
    }

    std::vector<std::string> Journal() {
        std::ifstream in(journal);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::remove(journal.c_str());
        return lines;
    }

    Pixvo_Image* Page(int width, int height, int metric, int xdpi, int ydpi) {
        const int sync = metric <= 1 ? (width + 7) / 8 : metric == 3 || metric == 2 ? width : width * 3;
        Pixvo_Image* image = lib.tNewImage(width, height, sync, 0, xdpi, ydpi, metric);
        unsigned char* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(image->getData()));
        for (int i = 0; i < sync * height; ++i)
            p[i] = static_cast<unsigned char>(i * 13 + i / sync);
        return image;
    }

    bool Run(Pixvo_Image*& image, const std::string& filters, char* result = nullptr, std::size_t size = 0) {
        const std::string request = "{\"version\":1,\"page\":{\"filters\":{" + filters + "}}}";
        return lib.execFilter(&image, request.c_str(), result, size);
    }

    std::string Pdf(const std::string& name, const std::string& options) {
        const std::string path = (dir / name).string();
        return "\"Filing\":{\"path\":\"" + path + "\",\"option\":{\"vontadir\":\"" + EngineDir() + "\"" +
               (options.empty() ? "" : "," + options) + "}}";
    }

    // The value of one line of pdfinfo's report.
    static std::string Field(const std::string& info, const std::string& name) {
        const std::string text = "\n" + info;
        const std::size_t at = text.find("\n" + name + ":");
        if (at == std::string::npos)
            return "";
        std::size_t begin = at + name.size() + 2;
        while (begin < text.size() && text[begin] == ' ')
            ++begin;
        return text.substr(begin, text.find('\n', begin) - begin);
    }

    static std::string Command(const std::string& command) {
        std::string out;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        if (pipe != nullptr)
            pclose(pipe);
        return out;
    }

    fs::path dir;
    std::string journal;
    pixvo::test::PixvoLibrary lib;
};

TEST_F(PixvoEngine, TextOfAPageComesBackInTheResultDocument) {
    Pixvo_Image* image = Page(40, 20, 4, 300, 200);
    char result[256];
    ASSERT_TRUE(Run(image, "\"Ocr\":{\"langcode\":\"JPEN\",\"vontadir\":\"" + EngineDir() + "\"}", result, sizeof result));
    picojson::value parsed;
    ASSERT_TRUE(picojson::parse(parsed, std::string(result)).empty()) << result;
    EXPECT_EQ(parsed.get("Ocr").get("result").get<std::string>(), "Stand-in text | page 40x20 kind 136");
    // The page reached the engine as blue, green, red, and leaves the chain so.
    EXPECT_EQ(image->getMetric(), 7);
    image->release();
    // One call of each, in this order; the record: row length, size, resolution, kind, then zeros.
    const std::string record = Hex32(120) + Hex32(40) + Hex32(20) + Hex32(300) + Hex32(200) + Hex32(0x88) +
                               std::string(32, '0');
    EXPECT_EQ(Journal(), (std::vector<std::string>{"changepath " + EngineDir(), "exmodeset 1 3 0", "exopen .txt 225 0",
                                                   "setoutputmem 100000", "spmake " + record + " 0", "exclose null"}));
}

TEST_F(PixvoEngine, LanguageCodesAndPageKinds) {
    struct Case {
        const char* ocr;
        int metric;
        const char* mode;
        int kind;
    } cases[] = {
        {"\"langcode\":\"ZHTEN\"", 3, "exmodeset 1 6 256", 8},
        {"\"langcode\":\"ENGLISH\"", 1, "exmodeset 1 2 0", 0x21},
        {"\"langcode\":\"xx\"", 0, "exmodeset 1 2 0", 0x21},
        {"\"langcode\":\"RU\"", 2, "exmodeset 1 8 3", 8},
        {"\"inter\":1", 7, "exmodeset 1 0 0", 0x88},
    };
    for (const Case& c : cases) {
        Pixvo_Image* image = Page(24, 6, c.metric, 200, 200);
        const std::vector<unsigned char> before(static_cast<const unsigned char*>(image->getData()),
                                                static_cast<const unsigned char*>(image->getData()) + 18);
        char result[128];
        ASSERT_TRUE(Run(image, std::string("\"Ocr\":{") + c.ocr + ",\"vontadir\":\"" + EngineDir() + "\"}", result,
                        sizeof result))
            << c.ocr;
        const std::vector<std::string> calls = Journal();
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ(calls[1], c.mode) << c.ocr;
        EXPECT_EQ(calls[4].substr(7 + 40, 8), Hex32(std::uint32_t(c.kind))) << c.ocr;
        // A black-is-zero page is handed over white-is-zero, so inverted.
        if (c.metric == 1) {
            EXPECT_EQ(static_cast<const unsigned char*>(image->getData())[0], std::uint8_t(~before[0]));
        }
        image->release();
    }
    EXPECT_TRUE(HasLine(TakeLines(), "xx is Unknown langcode"));
}

// A layout with no conversion to blue, green, red is refused before the engine reads it.
TEST_F(PixvoEngine, PagesWithoutAConversionToTheEnginesLayoutAreRefusedBeforeItReadsThem) {
    struct Case {
        int metric;
        int sync;
    } cases[] = {{8, 6 * 4}, {5, 6 * 4}, {10, 6}, {13, 6}};
    for (const Case& c : cases) {
        Pixvo_Image* image = lib.tNewImage(6, 3, c.sync, 0, 200, 200, c.metric);
        ASSERT_NE(image, nullptr) << c.metric;
        EXPECT_FALSE(Run(image, "\"Ocr\":{\"vontadir\":\"" + EngineDir() + "\"}")) << c.metric;
        const std::vector<std::string> calls = Journal();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("spmake", 0) == 0; }),
                  0)
            << c.metric;
        EXPECT_TRUE(HasLine(TakeLines(), "not implemented")) << c.metric;
        EXPECT_EQ(image, nullptr) << c.metric;
        if (image != nullptr)
            image->release();
    }
}

TEST_F(PixvoEngine, TheStepAnswersOnlyATextRecordAndCutsTheTextToItsCapacity) {
    setenv("PIXVO_VONTAC_FILL", "1", 1);
    PixvoT_CommonT settings{};
    settings.ocr.type = PixvoT_TypeOcr;
    settings.ocr.language = 3;
    settings.ocr.variant = 0;
    std::snprintf(settings.ocr.vontadir, sizeof settings.ocr.vontadir, "%s", EngineDir().c_str());
    PixvoT_Filter* chain = lib.tNewFilterWithSetInfo(&settings);
    ASSERT_NE(chain, nullptr);

    char text[64];
    PixvoT_CommonT query{};
    query.ocr.type = PixvoT_TypeOcr;
    query.ocr.result = text;
    query.ocr.capacity = sizeof text;
    std::memset(text, '-', sizeof text);
    EXPECT_FALSE(chain->getInfo(&query));
    EXPECT_TRUE(HasLine(TakeLines(), "getInfo(): result is NULL"));
    EXPECT_EQ(text[0], '-');

    Pixvo_Image* image = Page(16, 8, 3, 200, 200);
    ASSERT_TRUE(chain->page(&image));
    image->release();

    ASSERT_TRUE(chain->getInfo(&query));
    EXPECT_EQ(std::string(text), std::string(63, 'x'));
    EXPECT_EQ(query.ocr.language, 3u);
    EXPECT_EQ(query.ocr.variant, 0u);
    EXPECT_STREQ(query.ocr.vontadir, EngineDir().c_str());

    // A record of another kind, or one without room for a terminator, is left alone.
    PixvoT_CommonT filing{};
    filing.filing.type = PixvoT_TypeFiling;
    std::memset(filing.filing.path, 'p', sizeof filing.filing.path);
    const PixvoT_CommonT filingBefore = filing;
    EXPECT_FALSE(chain->getInfo(&filing));
    EXPECT_EQ(std::memcmp(&filing, &filingBefore, sizeof filing), 0);
    char none[1] = {'-'};
    PixvoT_CommonT empty{};
    empty.ocr.type = PixvoT_TypeOcr;
    empty.ocr.result = none;
    empty.ocr.capacity = 0;
    EXPECT_FALSE(chain->getInfo(&empty));
    EXPECT_EQ(none[0], '-');
    chain->release();
}

// Parameters given while a page's job is open drop that job with its output buffer: the page that
// follows fails instead of having the engine write into a buffer the step has let go.
TEST_F(PixvoEngine, ParametersGivenWhileAJobIsOpenDropThatJob) {
    PixvoT_CommonT settings{};
    settings.ocr.type = PixvoT_TypeOcr;
    std::snprintf(settings.ocr.vontadir, sizeof settings.ocr.vontadir, "%s", EngineDir().c_str());
    PixvoT_Filter* chain = lib.tNewFilterWithSetInfo(&settings);
    ASSERT_NE(chain, nullptr);
    Pixvo_Image* image = Page(16, 8, 3, 200, 200);
    PixvoT_ImgT info{};
    info.type = PixvoT_TypeImg;
    info.width = 16;
    info.height = 8;
    info.sync = 16;
    info.xdpi = info.ydpi = 200;
    info.metric = 3;
    ASSERT_TRUE(chain->init(&info));
    ASSERT_TRUE(chain->setInfo(&settings));
    EXPECT_FALSE(chain->execute(&image));
    const std::vector<std::string> calls = Journal();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("spmake", 0) == 0; }),
              0);
    if (image != nullptr)
        image->release();
    // The next page opens a job of its own and reads its text.
    image = Page(16, 8, 3, 200, 200);
    ASSERT_TRUE(chain->page(&image));
    char text[128];
    PixvoT_CommonT query{};
    query.ocr.type = PixvoT_TypeOcr;
    query.ocr.result = text;
    query.ocr.capacity = sizeof text;
    ASSERT_TRUE(chain->getInfo(&query));
    EXPECT_STREQ(text, "Stand-in text | page 16x8 kind 8");
    image->release();
    chain->release();
}

TEST_F(PixvoEngine, AnEngineThatFillsItsBufferIsReadNoFurther) {
    setenv("PIXVO_VONTAC_FILL", "1", 1);
    Pixvo_Image* image = Page(8, 8, 3, 200, 200);
    std::vector<char> result(100100);
    ASSERT_TRUE(Run(image, "\"Ocr\":{\"vontadir\":\"" + EngineDir() + "\"}", result.data(), result.size()));
    picojson::value parsed;
    ASSERT_TRUE(picojson::parse(parsed, std::string(result.data())).empty());
    EXPECT_EQ(parsed.get("Ocr").get("result").get<std::string>(), std::string(100000, 'x'));
    image->release();
}

TEST_F(PixvoEngine, MissingEngineOrFunction) {
    Pixvo_Image* image = Page(8, 8, 3, 200, 200);
    EXPECT_FALSE(Run(image, "\"Ocr\":{\"vontadir\":\"" + PartialEngineDir() + "\"}"));
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "getFunc(): "));
    EXPECT_TRUE(HasLine(lines, "spmake(): func is NULL"));
    EXPECT_TRUE(HasLine(lines, "spmake() return -1"));
    EXPECT_TRUE(HasLine(lines, "spmake() failed"));
    std::vector<std::string> calls = Journal();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "exclose null");  // the job is closed
    ASSERT_EQ(image, nullptr);
    image = Page(8, 8, 3, 200, 200);
    EXPECT_FALSE(Run(image, "\"Ocr\":{\"vontadir\":\"" + (dir / "none").string() + "\"}"));
    EXPECT_TRUE(HasLine(TakeLines(), "dlopen error"));
    EXPECT_NE(image, nullptr);
    image->release();
    // Without a folder the loader's own search finds it: here the one this program already holds.
    void* held = dlopen((EngineDir() + "/libvontacv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(held, nullptr);
    image = Page(8, 8, 3, 200, 200);
    char result[128];
    ASSERT_TRUE(Run(image, "\"Ocr\":{\"vontadir\":\"\"}", result, sizeof result));
    calls = Journal();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "exmodeset 1 0 0");  // no changepath
    image->release();
    dlclose(held);
}

TEST_F(PixvoEngine, PdfDocumentCallOrderAndSettings) {
    Pixvo_Image* image = Page(60, 40, 4, 300, 300);
    ASSERT_TRUE(Run(image, Pdf("page.pdf", "\"creator\":\"Pellix\",\"producer\":\"Pixvo\"")));
    EXPECT_EQ(image->getMetric(), 7);
    image->release();
    const std::string path = (dir / "page.pdf").string();
    const std::string record = Hex32(180) + Hex32(60) + Hex32(40) + Hex32(300) + Hex32(300) + Hex32(0x88) + std::string(32, '0');
    // The engine writes to a file of its own beside the path, which becomes the path once closed.
    std::vector<std::string> journal = Journal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(WithoutWorkName(journal[2], path), "exopen " + path + " 1 0");
    EXPECT_EQ(journal, (std::vector<std::string>{
                             "changepath " + EngineDir() + "/", "exmodeset 0 0 0", journal[2],
                             "submodeset 150 " + Hex32(0x180001) + Hex32(0x1F1) + std::string(32, '0'),
                             "submodeset 0 01000800fdff0000", "submodeset 50 010008005a000000",
                             "submodeset 99 010008005a000000", "PDFcreator [Pellix] [Pixvo]", "spmake " + record + " 0",
                             "exclose null"}));
    const std::string info = Command("pdfinfo " + path);
    EXPECT_EQ(Field(info, "Pages"), "1") << info;
    EXPECT_EQ(Field(info, "Creator"), "Pellix") << info;
    EXPECT_EQ(Field(info, "Encrypted"), "no") << info;
    EXPECT_EQ(Field(info, "Page size"), "14.4 x 9.6 pts") << info;
    // PDF/A asks for its own kind; other format texts are PDF.
    image = Page(8, 8, 3, 300, 300);
    ASSERT_TRUE(Run(image, Pdf("a.pdf", "\"format\":\"pdfa\",\"quality\":150,\"type\":\"compressed\",\"ocr\":false,\"langcode\":\"DE\"")));
    image->release();
    std::vector<std::string> calls = Journal();
    EXPECT_EQ(calls[1], "exmodeset 2 32 0");
    const std::string a = (dir / "a.pdf").string();
    EXPECT_EQ(WithoutWorkName(calls[2], a), "exopen " + a + " 0 0");
    EXPECT_EQ(calls[3], "submodeset 150 " + Hex32(0x180001) + Hex32(0x3F0) + std::string(32, '0'));
    EXPECT_EQ(calls[5], "submodeset 50 0100080064000000");
    image = Page(8, 8, 3, 300, 300);
    ASSERT_TRUE(Run(image, Pdf("b.pdf", "\"format\":\"pdf2\"")));
    image->release();
    calls = Journal();
    EXPECT_EQ(calls[3], "submodeset 150 " + Hex32(0x180001) + Hex32(0x1F1) + std::string(32, '0'));
}

TEST_F(PixvoEngine, EncryptionLevelsAndPermissions) {
    struct Case {
        const char* options;
        const char* password;  // the journal's line, or empty for no call
        const char* pdfinfo;   // a part of pdfinfo's report
    } cases[] = {
        {"\"encrypt\":true,\"security\":\"40bit\",\"permission_print\":true,\"permission_edit\":true",
         "PDFpassword 1 0xb owner=*** user=***", "yes (print:yes copy:no change:yes addNotes:yes algorithm:RC4)"},
        {"\"encrypt\":true,\"security\":\"128bit\",\"permission_print\":true,\"permission_edit\":true,"
         "\"permission_copy\":true,\"permission_accessibility\":true",
         "PDFpassword 2 0x1ff owner=*** user=***", "yes (print:yes copy:yes change:yes addNotes:yes algorithm:RC4)"},
        {"\"encrypt\":true,\"security\":\"128bit\"", "PDFpassword 2 0x0 owner=*** user=***", "yes (print:no copy:no change:no addNotes:no algorithm:RC4)"},
        {"\"encrypt\":true,\"security\":\"none\"", "PDFpassword 0 0x0 owner=*** user=***", "no"},
        {"\"security\":\"128bit\"", "", "no"},
    };
    for (const Case& c : cases) {
        Pixvo_Image* image = Page(16, 16, 3, 300, 300);
        const std::string options = std::string(c.options) + ",\"ownerpass\":\"own3r\",\"userpass\":\"us3r\"";
        ASSERT_TRUE(Run(image, Pdf("enc.pdf", options))) << c.options;
        image->release();
        const std::vector<std::string> calls = Journal();
        std::string password;
        for (const std::string& line : calls)
            if (line.rfind("PDFpassword", 0) == 0)
                password = line;
        EXPECT_EQ(password, c.password) << c.options;
        const std::string info = Command("pdfinfo -upw us3r " + (dir / "enc.pdf").string());
        EXPECT_EQ(Field(info, "Encrypted"), c.pdfinfo) << c.options << "\n" << info;
        EXPECT_EQ(Field(info, "Pages"), "1") << info;
        // The passwords are written nowhere.
        std::ifstream in(journal);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}).find("own3r"), std::string::npos);
    }
    // Encryption asked for without a level it knows fails the page: no document in clear.
    for (const char* options : {"\"encrypt\":true,\"security\":\"256bit\"", "\"encrypt\":true"}) {
        Pixvo_Image* image = Page(16, 16, 3, 300, 300);
        EXPECT_FALSE(Run(image, Pdf("refused.pdf", options))) << options;
        EXPECT_FALSE(fs::exists(dir / "refused.pdf")) << options;
        if (image != nullptr)
            image->release();
    }
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "Unknown security level 256bit"));
    EXPECT_TRUE(HasLine(lines, "Security level is not set"));
}

// Whether the engine library is still loaded in this process.
bool EngineLoaded() {
    void* handle = dlopen((EngineDir() + "/libvontacv2.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

TEST_F(PixvoEngine, AnOpeningThatFailsLeavesNoEngineLoaded) {
    ASSERT_FALSE(EngineLoaded());
    for (const char* options : {"\"type\":1", "\"langcode\":5", "\"ocr\":\"yes\"", "\"type\":[]"}) {
        Pixvo_Image* image = Page(16, 16, 3, 300, 300);
        EXPECT_FALSE(Run(image, Pdf("typed.pdf", options))) << options;
        EXPECT_TRUE(HasLine(TakeLines(), "type mismatch!")) << options;
        EXPECT_FALSE(EngineLoaded()) << options;
        EXPECT_FALSE(fs::exists(dir / "typed.pdf")) << options;
        if (image != nullptr)
            image->release();
    }
    // A level that grants nothing reads no permission key, whatever its type.
    Pixvo_Image* image = Page(16, 16, 3, 300, 300);
    const std::string odd = "\"permission_print\":\"x\",\"permission_edit\":1,\"permission_copy\":[]";
    ASSERT_TRUE(Run(image, Pdf("none.pdf", "\"encrypt\":true,\"security\":\"none\"," + odd)));
    image->release();
    std::string password;
    for (const std::string& line : Journal())
        if (line.rfind("PDFpassword", 0) == 0)
            password = line;
    EXPECT_EQ(password, "PDFpassword 0 0x0 owner= user=");  // no passwords given
    EXPECT_FALSE(EngineLoaded());
}

TEST_F(PixvoEngine, AnEngineFolderWithAZeroCharacterIsRefused) {
    // Cut at the zero, the text would name the folder the engine is really in.
    Pixvo_Image* image = Page(16, 16, 3, 300, 300);
    const std::string filing = "\"Filing\":{\"path\":\"" + (dir / "cut.pdf").string() +
                               "\",\"option\":{\"vontadir\":\"" + EngineDir() + "\\u0000/elsewhere\"}}";
    EXPECT_FALSE(Run(image, filing));
    EXPECT_TRUE(HasLine(TakeLines(), "vontadir is invalid"));
    EXPECT_FALSE(EngineLoaded());
    EXPECT_FALSE(fs::exists(dir / "cut.pdf"));
    if (image != nullptr)
        image->release();
}

TEST_F(PixvoEngine, PageChecksOfPresentationsAndHighCompression) {
    struct Case {
        int width, height, metric, dpi;
        const char* options;
        const char* failure;
    } cases[] = {
        {2480, 3508, 3, 300, "\"format\":\"pptx\"", ""},
        {100, 100, 3, 200, "\"format\":\"pptx\"", "Input image must be 300[dpi] for PPTX"},
        {100, 100, 0, 300, "\"format\":\"pptx\"", "Input image must be color or gray for PPTX"},
        {3601, 10, 3, 300, "\"format\":\"pptx\"", "Input image must be smaller than 3601[pixel] for PPTX"},
        {9601, 4, 3, 300, "\"type\":\"compressed\"", "Input image must be smaller than 9601[pixel] for High compressed PDF"},
        {12000, 4, 0, 300, "\"type\":\"compressed\"", ""},
    };
    for (const Case& c : cases) {
        Pixvo_Image* image = Page(c.width, c.height, c.metric, c.dpi, c.dpi);
        TakeLines();
        EXPECT_EQ(Run(image, Pdf("p.pdf", c.options)), *c.failure == '\0') << c.failure;
        if (*c.failure) {
            EXPECT_TRUE(HasLine(TakeLines(), c.failure)) << c.failure;
        }
        const std::vector<std::string> calls = Journal();
        if (std::string(c.options).find("pptx") != std::string::npos) {
            for (const std::string& line : calls)
                EXPECT_EQ(line.rfind("submodeset 150", 0), std::string::npos);
        }
        if (image != nullptr)
            image->release();
    }
}

TEST_F(PixvoEngine, PagesAbove600DpiGoThroughATemporaryJpegFile) {
    const std::string folder = (dir / "tmp").string();
    fs::create_directories(folder);
    struct Case {
        int xdpi, ydpi;
        std::string tmppath;
        bool file;
    } cases[] = {{1200, 1200, folder + "/", true}, {1200, 1200, folder, true}, {600, 1200, folder + "/", false},
                 {1200, 1200, "", false}};
    for (const Case& c : cases) {
        Pixvo_Image* image = Page(64, 32, 4, c.xdpi, c.ydpi);
        ASSERT_TRUE(Run(image, Pdf("hi.pdf", c.tmppath.empty() ? "" : "\"tmppath\":\"" + c.tmppath + "\"")));
        image->release();
        std::string added, all;
        bool inMemory = false;
        for (const std::string& line : Journal()) {
            all += line + "\n";
            if (line.rfind("addimage ", 0) == 0)
                added = line.substr(9);
            inMemory = inMemory || line.rfind("spmake ", 0) == 0;
        }
        EXPECT_EQ(!added.empty(), c.file) << c.tmppath;
        EXPECT_EQ(inMemory, !c.file) << c.tmppath;
        if (c.file) {
            EXPECT_EQ(added.rfind(c.tmppath + "tmp", 0), 0u) << added;
            EXPECT_EQ(added.substr(added.size() - 4), ".jpg");
            EXPECT_FALSE(fs::exists(added));
            const std::string info = Command("pdfinfo " + (dir / "hi.pdf").string());
            EXPECT_EQ(Field(info, "Pages"), "1") << info << all;
        }
    }
    EXPECT_TRUE(HasLine(TakeLines(), "tmppath is not included in json."));
}

// The engine writes the document when it is closed: one it cannot finish is no saved page, and
// the file at the path stays as it was.
TEST_F(PixvoEngine, ADocumentTheEngineCannotFinishIsNoSavedPage) {
    const fs::path kept = dir / "kept.pdf";
    std::ofstream(kept) << "old";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 300;  // less than the document of the page
    std::vector<bool> answers;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const char* name : {"kept.pdf", "fresh.pdf"}) {
        Pixvo_Image* image = Page(60, 40, 4, 300, 300);
        answers.push_back(Run(image, Pdf(name, "")));
        if (image != nullptr)
            image->release();
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_FALSE(fs::exists(dir / "fresh.pdf"));
    EXPECT_TRUE(HasLine(TakeLines(), "exclose() return -1"));
}

// A multipage document whose settings could not be made takes no later page of the chain: each
// page fails as the first did and no document in clear is left.
TEST_F(PixvoEngine, AMultipageDocumentWhoseSettingsFailedTakesNoFurtherPage) {
    const std::string path = (dir / "secret.pdf").string();
    PixvoT_CommonT record{};
    record.filing.type = PixvoT_TypeFiling;
    std::snprintf(record.filing.path, sizeof record.filing.path, "%s", path.c_str());
    std::snprintf(record.filing.option, sizeof record.filing.option,
                  "{\"multipage\":true,\"encrypt\":true,\"security\":\"256bit\",\"vontadir\":\"%s\"}",
                  EngineDir().c_str());
    PixvoT_Filter* chain = lib.tNewFilterWithSetInfo(&record);
    ASSERT_NE(chain, nullptr);
    for (int i = 0; i < 3; ++i) {
        Pixvo_Image* image = Page(32, 16, 3, 200, 200);
        EXPECT_FALSE(chain->page(&image)) << i;
        EXPECT_TRUE(HasLine(TakeLines(), "Unknown security level 256bit")) << i;
        if (image != nullptr)
            image->release();
    }
    chain->release();
    EXPECT_FALSE(fs::exists(path));
    for (const std::string& line : Journal())
        EXPECT_EQ(line.find("spmake"), std::string::npos) << line;
}

TEST_F(PixvoEngine, MultipagePdfTakesEveryPageOfAChain) {
    const std::string path = (dir / "multi.pdf").string();
    PixvoT_CommonT record{};
    record.filing.type = PixvoT_TypeFiling;
    std::snprintf(record.filing.path, sizeof record.filing.path, "%s", path.c_str());
    std::snprintf(record.filing.option, sizeof record.filing.option, "{\"multipage\":true,\"vontadir\":\"%s\"}",
                  EngineDir().c_str());
    PixvoT_Filter* chain = lib.tNewFilterWithSetInfo(&record);
    for (int i = 0; i < 3; ++i) {
        Pixvo_Image* image = Page(32, 16 + i, i == 1 ? 0 : 3, 200, 200);
        ASSERT_TRUE(chain->page(&image));
        image->release();
    }
    chain->release();
    const std::string info = Command("pdfinfo " + path);
    EXPECT_EQ(Field(info, "Pages"), "3") << info;
    // A PDF path cannot be read as an image.
    Pixvo_Image* file = lib.newImageFromFile(path.c_str());
    ASSERT_NE(file, nullptr);
    PixvoT_Filter* reader = lib.tNewFilter(PixvoT_TypeSplice);
    EXPECT_FALSE(reader->page(&file));
    reader->release();
    if (file != nullptr)
        file->release();
}

} // namespace
