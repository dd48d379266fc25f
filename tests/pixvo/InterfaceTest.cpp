// The thirteen exports of the built library, loaded as the plug-in core loads it.

#include "LogCapture.h"
#include "PixvoLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

class PixvoInterface : public ::testing::Test {
protected:
    void SetUp() override {
        lib.open(PIXVO_LIBRARY);
        TakeLines();
    }
    void TearDown() override {
        if (lib.finalize != nullptr)
            lib.finalize();
        lib.close();
    }
    bool Init() { return lib.initialize("pellix_plugin", "2.1", &CaptureFuncs()); }

    pixvo::test::PixvoLibrary lib;
};

TEST_F(PixvoInterface, InitialisationChecksTheVersionPrefix) {
    struct Case {
        const char* version;
        bool ok;
    } cases[] = {{"2.1", true}, {"2.1.3", true}, {"2.10", true}, {"2.0", false}, {"2", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(lib.initialize("n", c.version, &CaptureFuncs()), c.ok) << (c.version ? c.version : "null");
        if (!c.ok) {
            // No logger record: an image document that fails logs nothing.
            EXPECT_EQ(lib.newImage("{}"), nullptr);
            EXPECT_TRUE(TakeLines().empty());
        }
        lib.finalize();
    }
}

std::vector<std::string> g_firstErrors, g_secondWarns;
void FirstError(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    g_firstErrors.emplace_back(buffer);
}
void SecondWarn(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    g_secondWarns.emplace_back(buffer);
}

TEST_F(PixvoInterface, SecondInitialisationExchangesOnlyTheGivenCallbacks) {
    ASSERT_TRUE(Init());
    const Pixvo_LogFuncs first{FirstError, nullptr, nullptr, nullptr};
    const Pixvo_LogFuncs second{nullptr, SecondWarn, nullptr, nullptr};
    ASSERT_TRUE(lib.initialize("n", "2.1", &first));
    ASSERT_TRUE(lib.initialize("n", "2.1", &second));
    ASSERT_TRUE(lib.initialize("n", "2.1", nullptr));
    g_firstErrors.clear();
    g_secondWarns.clear();
    EXPECT_EQ(lib.newImage("{\"width\":0}"), nullptr);
    EXPECT_TRUE(HasLine(g_firstErrors, "Pixvo_Image is NULL"));
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(PixvoInterface, WithoutCallbacksNothingIsWrittenAnywhere) {
    ASSERT_TRUE(lib.initialize("pellix_plugin", "2.1", nullptr));
    fflush(stdout);
    fflush(stderr);
    char outName[] = "/tmp/pixvo-out-XXXXXX";
    const int out = mkstemp(outName);
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(out, 1);
    dup2(out, 2);
    Pixvo_Image* image = lib.tNewImage(4, 4, 4, 0, 72, 72, 3);
    const bool ok = lib.execFilter(&image, "{\"version\":1,\"page\":{\"filters\":{\"Blur\":{}}}}", nullptr, 0);
    const bool bad = lib.execFilter(&image, "not json", nullptr, 0);
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(bad);
    EXPECT_EQ(lseek(out, 0, SEEK_END), 0);
    close(out);
    unlink(outName);
    image->release();
}

TEST_F(PixvoInterface, ErrorLinesNameTheReportingPlace) {
    ASSERT_TRUE(Init());
    Pixvo_Image* image = lib.tNewImage(4, 4, 4, 0, 72, 72, 3);
    EXPECT_FALSE(lib.execFilter(&image, "{\"version\":1,\"page\":{\"filters\":{\"Blur\":{}}}}", nullptr, 0));
    auto lines = TakeLines();
    const std::string* invalidKey = nullptr;
    const std::string* createFilter = nullptr;
    for (const std::string& line : lines) {
        if (line.find("stringToStructType(): Invalid key Blur\n") != std::string::npos)
            invalidKey = &line;
        if (line.find("createFilter(): invalid key\n") != std::string::npos)
            createFilter = &line;
    }
    ASSERT_NE(invalidKey, nullptr);
    ASSERT_NE(createFilter, nullptr);
    EXPECT_LT(invalidKey, createFilter);
    // ERROR, " : ", the source path, the line in parentheses, ": ", the function and "(): ".
    for (const std::string* line : {invalidKey, createFilter}) {
        EXPECT_EQ(line->rfind("ERROR : ", 0), 0u) << *line;
        const std::size_t open = line->find('(');
        const std::size_t close = line->find("): ");
        ASSERT_NE(open, std::string::npos);
        EXPECT_GT(open, 8u);
        EXPECT_NE(line->substr(8, open - 8).find(".cpp"), std::string::npos) << *line;
        EXPECT_GT(std::stoi(line->substr(open + 1, close - open - 1)), 0);
    }
    EXPECT_NE(image, nullptr);
    image->release();
}

TEST_F(PixvoInterface, RequestFailureTable) {
    ASSERT_TRUE(Init());
    struct Case {
        const char* request;
        const char* message;
        bool keepsImage;
    } cases[] = {
        {"not json", "syntax error at line 1 near: ", true},
        {"[1]", "&& is<object>()", true},
        {"{\"version\":2,\"page\":{}}", "Unknown version : 2", true},
        {"{\"page\":{}}", "Unknown version : 0", true},
        {"{\"version\":1,\"page\":{}}", "Unknown proc type 0", true},
        {"{\"version\":1,\"page\":{\"filters\":{}}}", "", true},
        {"{\"version\":1,\"page\":{\"filters\":{\"Blur\":{}}}}", "invalid key", true},
        {"{\"version\":1,\"page\":{\"filters\":{\"Img\":{}}}}", "IP is not found", true},
        {"{\"version\":1,\"page\":{\"filters\":{\"Splice\":{}}}}", "Invalid type 1", true},
        {"{\"version\":1,\"page\":{\"filters\":{\"Rotate\":{\"degree\":\"x\"}}}}", "is<int64_t>()", true},
    };
    for (const Case& c : cases) {
        Pixvo_Image* image = lib.tNewImage(4, 4, 4, 0, 72, 72, 3);
        Pixvo_Image* before = image;
        char result[64];
        std::memset(result, 'r', sizeof result);
        EXPECT_FALSE(lib.execFilter(&image, c.request, result, sizeof result)) << c.request;
        auto lines = TakeLines();
        if (*c.message) {
            EXPECT_TRUE(HasLine(lines, c.message)) << c.request;
        }
        EXPECT_EQ(image, before) << c.request;
        EXPECT_EQ(result[0], 'r');
        image->release();
    }
}

// A value nesting `levels` objects ("{") or arrays ("[").
std::string NestedValue(std::size_t levels, char open) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += open == '{' ? "{\"k\":" : "[";
    text += "0";
    for (std::size_t i = 0; i < levels; ++i)
        text += open == '{' ? '}' : ']';
    return text;
}

TEST_F(PixvoInterface, DeeplyNestedTextsAreRefused) {
    ASSERT_TRUE(Init());
    for (char open : {'{', '['}) {
        const std::string deep = NestedValue(100000, open);
        const std::string request =
            "{\"version\":1,\"page\":{\"filters\":{\"Rotate\":{\"degree\":90,\"x\":" + deep + "}}}}";
        Pixvo_Image* image = lib.tNewImage(4, 4, 4, 0, 72, 72, 3);
        Pixvo_Image* before = image;
        EXPECT_FALSE(lib.execFilter(&image, request.c_str(), nullptr, 0)) << open;
        EXPECT_TRUE(HasLine(TakeLines(), "nesting is deeper than 512 levels")) << open;
        EXPECT_EQ(image, before);
        // The same depth as the request's own top level.
        const std::string top = "{\"version\":1,\"x\":" + deep + "}";
        EXPECT_FALSE(lib.execFilter(&image, top.c_str(), nullptr, 0)) << open;
        EXPECT_TRUE(HasLine(TakeLines(), "nesting is deeper than 512 levels")) << open;
        image->release();
        const std::string document = "{\"width\":4,\"height\":4,\"sync\":4,\"metric\":3,\"x\":" + deep + "}";
        EXPECT_EQ(lib.newImage(document.c_str()), nullptr) << open;
        unsigned char data[16] = {};
        EXPECT_EQ(lib.newImageWithData(data, document.c_str()), nullptr) << open;
        EXPECT_TRUE(HasLine(TakeLines(), "nesting is deeper than 512 levels")) << open;
    }
    // Nesting within the bound is read as before.
    const std::string document =
        "{\"width\":4,\"height\":4,\"sync\":4,\"metric\":3,\"x\":" + NestedValue(500, '{') + "}";
    Pixvo_Image* image = lib.newImage(document.c_str());
    ASSERT_NE(image, nullptr);
    image->release();
}

TEST_F(PixvoInterface, PageFailuresTable) {
    ASSERT_TRUE(Init());
    const char* request = "{\"version\":1,\"page\":{\"filters\":{}}}";
    // A null handle or image.
    Pixvo_Image* none = nullptr;
    EXPECT_FALSE(lib.execFilter(nullptr, request, nullptr, 0));
    EXPECT_FALSE(lib.execFilter(&none, request, nullptr, 0));
    // An image of a kind the pipeline did not make.
    struct Foreign : Pixvo_Image {
        bool save(const char*) override { return false; }
        Pixvo_Image* clone() override { return nullptr; }
        void release() override {}
        int getWidth() const override { return 4; }
        int getHeight() const override { return 4; }
        int getSync() const override { return 4; }
        int getSpp() const override { return 1; }
        int getBps() const override { return 8; }
        int getMetric() const override { return 3; }
        int getXDpi() const override { return 72; }
        int getYDpi() const override { return 72; }
        const void* getData() const override { return nullptr; }
        bool isEmpty() const override { return false; }
    } foreign;
    PixvoT_Filter* chain = lib.tNewFilter(PixvoT_TypeSplice);
    Pixvo_Image* handle = &foreign;
    TakeLines();
    EXPECT_FALSE(chain->page(nullptr));
    EXPECT_FALSE(chain->page(&none));
    EXPECT_TRUE(HasLine(TakeLines(), "img is NULL"));
    EXPECT_FALSE(chain->page(&handle));
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "execute(): Unsupported"));
    EXPECT_TRUE(HasLine(lines, "execute() return false"));
    EXPECT_EQ(handle, &foreign);
    chain->release();
}

TEST_F(PixvoInterface, ImageFailureTable) {
    ASSERT_TRUE(Init());
    struct Case {
        const char* document;
        const char* message;
        bool described;  // the document was read; the image could not be made
    } cases[] = {
        {"{\"width\":4,\"height\":4,\"metric\":3}", "sync(0) is invalid", true},
        {"{\"width\":0,\"height\":4,\"sync\":4,\"metric\":3}", "width(0) or height(4) is invalid", true},
        {"{\"width\":4,\"height\":-1,\"sync\":4,\"metric\":3}", "width(4) or height(-1) is invalid", true},
        {"{\"width\":4,\"height\":4,\"sync\":4,\"metric\":16}", "Unknown metric 16", true},
        {"{\"width\":4,\"height\":4,\"sync\":4,\"metric\":-1}", "Unknown metric -1", true},
        {"{\"width\":65500,\"height\":65500,\"sync\":196500,\"metric\":4}", "is invalid", true},
        {"{\"width\":\"4\"}", "is<int64_t>()", false},
        {"{", "syntax error at line 1 near: ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.newImage(c.document), nullptr) << c.document;
        auto lines = TakeLines();
        EXPECT_TRUE(HasLine(lines, c.message)) << c.document;
        EXPECT_EQ(HasLine(lines, "Pixvo_Image is NULL"), c.described) << c.document;
    }
    unsigned char data[16];
    EXPECT_EQ(lib.newImageWithData(data, "{\"width\":4,\"height\":4,\"sync\":3,\"metric\":3}"), nullptr);
    EXPECT_TRUE(HasLine(TakeLines(), "sync(3) is invalid"));
    EXPECT_EQ(lib.newImageWithData(nullptr, "{\"width\":4,\"height\":4,\"sync\":4,\"metric\":3}"), nullptr);
    EXPECT_TRUE(HasLine(TakeLines(), "img is NULL"));
}

TEST_F(PixvoInterface, ImagesOverCallerDataAndOwnedBuffers) {
    ASSERT_TRUE(Init());
    std::vector<unsigned char> data(100 * 10, 9);
    Pixvo_Image* image = lib.newImageWithData(data.data(), "{\"width\":100,\"height\":10,\"sync\":100,\"xdpi\":200,\"ydpi\":100,\"metric\":3}");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSync(), 100);
    EXPECT_EQ(image->getSpp(), 1);
    EXPECT_EQ(image->getBps(), 8);
    EXPECT_EQ(image->getMetric(), 3);
    EXPECT_EQ(image->getData(), data.data());
    EXPECT_FALSE(image->isEmpty());
    Pixvo_Image* copy = image->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getData(), data.data());
    EXPECT_EQ(std::memcmp(copy->getData(), data.data(), data.size()), 0);
    image->release();
    copy->release();
    EXPECT_EQ(data[999], 9);  // still the caller's
    EXPECT_EQ(lib.newImageWithData(data.data(), "{\"width\":100,\"height\":10,\"sync\":99,\"metric\":3}"), nullptr);
    EXPECT_TRUE(HasLine(TakeLines(), "sync(99) is invalid"));
    Pixvo_Image* planar = lib.tNewImage(100, 10, 100, 0, 72, 72, 10);
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->getSync(), 300);
    EXPECT_EQ(planar->getSpp(), 3);
    planar->release();
}

// A node belongs to one parent; a child that would close a loop is refused, so every walk along
// the chain and every release ends. A child released on its own leaves its parent's chain.
TEST_F(PixvoInterface, ANodeJoinsOneChainOnceAndNeverItsOwnBranch) {
    ASSERT_TRUE(Init());
    PixvoT_CommonT turn{};
    turn.rotate.type = PixvoT_TypeRotate;
    turn.rotate.degree = 90;
    PixvoT_Filter* root = lib.tNewFilterWithSetInfo(&turn);
    PixvoT_Filter* child = lib.tNewFilter(PixvoT_TypeCutOut);
    PixvoT_Filter* other = lib.tNewFilter(PixvoT_TypeSplice);
    ASSERT_TRUE(root->attachAsChild(child));
    TakeLines();
    struct Case {
        PixvoT_Filter* parent;
        PixvoT_Filter* child;
        const char* message;
    } cases[] = {
        {root, root, "attachAsChild(): child is already in this chain"},
        {child, root, "attachAsChild(): child is already in this chain"},
        {other, child, "attachAsChild(): child is attached already"},
    };
    for (const Case& c : cases) {
        // A refusal that failed would leave a loop or a node of two parents: stop at once.
        ASSERT_FALSE(c.parent->attachAsChild(c.child)) << c.message;
        EXPECT_TRUE(HasLine(TakeLines(), c.message)) << c.message;
    }
    other->release();
    // Released on its own, the child no longer runs nor is released again with the root.
    child->release();
    std::vector<unsigned char> data(6 * 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    Pixvo_Image* image = lib.tNewImageWithData(data.data(), 6, 4, 6, 0, 200, 100, 3);
    ASSERT_TRUE(root->page(&image));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->getHeight(), 6);
    EXPECT_EQ(image->getXDpi(), 100);
    image->release();
    root->release();
}

// A query goes to every step of the chain; only the step that owns the record's type answers it.
TEST_F(PixvoInterface, AChainsQueryIsAnsweredByTheStepOfItsType) {
    ASSERT_TRUE(Init());
    PixvoT_CommonT grey{};
    grey.cvtColor.type = PixvoT_TypeCvtColor;
    grey.cvtColor.metric = 3;
    PixvoT_CommonT filing{};
    filing.filing.type = PixvoT_TypeFiling;
    std::strcpy(filing.filing.path, "/nowhere/page.png");
    filing.filing.fileformat = 4;
    std::strcpy(filing.filing.option, "{\"compression\":9}");
    PixvoT_Filter* chain = lib.tNewFilterWithSetInfo(&grey);
    PixvoT_Filter* file = lib.tNewFilterWithSetInfo(&filing);
    PixvoT_Filter* collect = lib.tNewFilter(PixvoT_TypeSplice);
    ASSERT_TRUE(chain->attachAsChild(file));
    ASSERT_TRUE(file->attachAsChild(collect));

    PixvoT_CommonT asked{};
    asked.type = PixvoT_TypeFiling;
    ASSERT_TRUE(chain->getInfo(&asked));
    EXPECT_STREQ(asked.filing.path, "/nowhere/page.png");
    EXPECT_EQ(asked.filing.fileformat, 4);
    EXPECT_STREQ(asked.filing.option, "{\"compression\":9}");

    char text[16];
    std::memset(text, '-', sizeof text);
    PixvoT_CommonT ocr{};
    ocr.ocr.type = PixvoT_TypeOcr;
    ocr.ocr.result = text;
    ocr.ocr.capacity = sizeof text;
    const PixvoT_CommonT before = ocr;
    EXPECT_FALSE(chain->getInfo(&ocr));
    EXPECT_EQ(std::memcmp(&ocr, &before, sizeof ocr), 0);
    EXPECT_EQ(text[0], '-');
    chain->release();
}

TEST_F(PixvoInterface, SeveralRequestsOnOneHandle) {
    ASSERT_TRUE(Init());
    std::vector<unsigned char> data(6 * 3);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    Pixvo_Image* image = lib.tNewImageWithData(data.data(), 6, 3, 6, 0, 300, 300, 3);
    PixvoT_Filter* chain = lib.tNewFilter(PixvoT_TypeSplice);
    ASSERT_TRUE(chain->page(&image));
    ASSERT_TRUE(chain->page(&image));
    chain->release();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getHeight(), 3);
    EXPECT_EQ(std::memcmp(image->getData(), data.data(), data.size()), 0);
    image->release();
}


std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("pixvo-if-" + std::to_string(getpid()) + "-" + name)).string();
}

std::string FilingRequest(const std::string& path, const std::string& extra = "") {
    return "{\"version\":1,\"page\":{\"filters\":{\"Filing\":{\"path\":\"" + path +
           "\",\"fileformat\":\"auto\",\"option\":{\"jpegcomp\":true}}" + extra + "}}}";
}

TEST_F(PixvoInterface, FilingRequestWritesTheFileAndHandsBackTheImage) {
    ASSERT_TRUE(Init());
    std::vector<unsigned char> data(50 * 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    Pixvo_Image* image = lib.newImageWithData(data.data(), "{\"width\":50,\"height\":20,\"sync\":50,\"xdpi\":200,\"ydpi\":200,\"metric\":3}");
    ASSERT_NE(image, nullptr);
    const std::string path = TempPath("page.tif");
    char result[64];
    std::memset(result, 'r', sizeof result);
    ASSERT_TRUE(lib.execFilter(&image, FilingRequest(path).c_str(), result, sizeof result));
    EXPECT_EQ(result[0], 'r');  // no step answers the result query
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 50);
    EXPECT_EQ(image->getHeight(), 20);
    EXPECT_EQ(image->getSync(), 50);
    EXPECT_EQ(image->getXDpi(), 200);
    EXPECT_EQ(image->getMetric(), 3);
    EXPECT_NE(image->getData(), data.data());
    EXPECT_EQ(std::memcmp(image->getData(), data.data(), data.size()), 0);
    // The file reads back as the page.
    Pixvo_Image* file = lib.newImageFromFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(static_cast<const char*>(file->getData()), path.c_str());
    EXPECT_EQ(file->getWidth(), 50);
    EXPECT_EQ(file->getMetric(), 3);
    Pixvo_Image* again = file->clone();
    ASSERT_NE(again, nullptr);
    PixvoT_Filter* chain = lib.tNewFilter(PixvoT_TypeSplice);
    ASSERT_TRUE(chain->page(&again));
    chain->release();
    ASSERT_NE(again, nullptr);
    // JPEG-compressed grey page: close to the input.
    int worst = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        worst = std::max(worst, std::abs(int(static_cast<const unsigned char*>(again->getData())[i]) - int(data[i])));
    EXPECT_LT(worst, 128);
    again->release();
    file->release();
    // A result buffer of seven bytes is refused with a warning and left as it was.
    TakeLines();
    std::memset(result, 'r', sizeof result);
    EXPECT_TRUE(lib.execFilter(&image, FilingRequest(path).c_str(), result, 7));
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : "));
    EXPECT_EQ(result[0], 'r');
    image->release();
    std::remove(path.c_str());
}

// A planar page read back from its raw file runs through a chain as the page in memory did.
TEST_F(PixvoInterface, APlanarPageReadFromItsFileRunsLikeThePageInMemory) {
    ASSERT_TRUE(Init());
    std::vector<unsigned char> data(3 * 5 * 2);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 11);
    Pixvo_Image* image = lib.tNewImageWithData(data.data(), 5, 2, 5, 0, 200, 200, 10);
    ASSERT_NE(image, nullptr);
    const std::string first = TempPath("planar-1.raw");
    const std::string second = TempPath("planar-2.raw");
    ASSERT_TRUE(lib.execFilter(&image, FilingRequest(first).c_str(), nullptr, 0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSync(), 15);
    image->release();
    Pixvo_Image* file = lib.newImageFromFile(first.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getMetric(), 10);
    EXPECT_TRUE(lib.execFilter(&file, FilingRequest(second).c_str(), nullptr, 0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getWidth(), 5);
    EXPECT_EQ(file->getSync(), 15);
    EXPECT_EQ(std::memcmp(file->getData(), data.data(), data.size()), 0);
    file->release();
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    const std::string bytesA((std::istreambuf_iterator<char>(a)), {});
    const std::string bytesB((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(bytesA.size(), 28u + data.size());
    EXPECT_EQ(bytesA, bytesB);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST_F(PixvoInterface, SavingAnImageGoesThroughAFilingStep) {
    ASSERT_TRUE(Init());
    Pixvo_Image* image = lib.tNewImage(16, 4, 16, 0, 100, 100, 3);
    std::memset(const_cast<void*>(image->getData()), 0x5A, 64);
    const std::string path = TempPath("saved.png");
    ASSERT_TRUE(image->save(path.c_str()));
    EXPECT_EQ(static_cast<const unsigned char*>(image->getData())[63], 0x5A);
    Pixvo_Image* file = lib.newImageFromFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getMetric(), 3);
    file->release();
    TakeLines();
    EXPECT_FALSE(image->save(TempPath("saved.xyz").c_str()));
    EXPECT_TRUE(HasLine(TakeLines(), "Unsupported file extension"));
    EXPECT_EQ(lib.newImageFromFile(TempPath("missing.png").c_str()), nullptr);
    EXPECT_TRUE(HasLine(TakeLines(), "fopen() filed by ENOENT"));
    EXPECT_EQ(lib.newImageFromFile(nullptr), nullptr);
    EXPECT_TRUE(HasLine(TakeLines(), "filepath is NULL."));
    image->release();
    std::remove(path.c_str());
}

TEST_F(PixvoInterface, AFailedPageLeavesNoFileBehind) {
    ASSERT_TRUE(Init());
    // A page too tall for JPEG fails after its file was opened.
    Pixvo_Image* image = lib.tNewImage(4, 65501, 4, 0, 100, 100, 3);
    const std::string path = TempPath("tall.jpg");
    EXPECT_FALSE(lib.execFilter(&image, FilingRequest(path).c_str(), nullptr, 0));
    EXPECT_FALSE(std::filesystem::exists(path));
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "init() return false"));
    EXPECT_TRUE(HasLine(lines, "page() return false"));
    ASSERT_NE(image, nullptr);  // the input image stays in the handle
    image->release();
    // An over-long path is refused, not cut.
    image = lib.tNewImage(4, 4, 4, 0, 100, 100, 3);
    EXPECT_FALSE(lib.execFilter(&image, FilingRequest("/tmp/" + std::string(1500, 'p') + ".tif").c_str(), nullptr, 0));
    EXPECT_TRUE(HasLine(TakeLines(), "path is too long"));
    // So is a path with a zero character, which would name the file before it.
    const std::string cut = TempPath("cut");
    const std::string request = "{\"version\":1,\"page\":{\"filters\":{\"Filing\":{\"path\":\"" + cut +
                                "\\u0000.tif\",\"fileformat\":\"tif\"}}}}";
    EXPECT_FALSE(lib.execFilter(&image, request.c_str(), nullptr, 0));
    EXPECT_TRUE(HasLine(TakeLines(), "path is invalid"));
    EXPECT_FALSE(std::filesystem::exists(cut));
    std::remove(cut.c_str());
    ASSERT_NE(image, nullptr);
    image->release();
}

TEST_F(PixvoInterface, JpegStreamImages) {
    ASSERT_TRUE(Init());
    Pixvo_Image* page = lib.tNewImage(40, 30, 120, 0, 300, 300, 4);
    for (int i = 0; i < 3600; ++i)
        const_cast<unsigned char*>(static_cast<const unsigned char*>(page->getData()))[i] = static_cast<unsigned char>(i / 40);
    const std::string path = TempPath("stream.jpg");
    ASSERT_TRUE(page->save(path.c_str()));
    page->release();
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    const std::string doc = "{\"width\":1,\"height\":1,\"sync\":1,\"metric\":100,\"size\":" + std::to_string(stream.size()) + "}";
    Pixvo_Image* image = lib.newImageWithData(stream.data(), doc.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 40);
    EXPECT_EQ(image->getHeight(), 30);
    EXPECT_EQ(image->getXDpi(), 300);
    EXPECT_EQ(image->getMetric(), 4);
    image->release();
    TakeLines();
    const std::string cut = "{\"metric\":100,\"size\":" + std::to_string(stream.size() - 10) + "}";
    EXPECT_EQ(lib.newImageWithData(stream.data(), cut.c_str()), nullptr);
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "libjpeg failed"));
    EXPECT_TRUE(HasLine(lines, "my_output_message(): "));
}

// A JPEG whose frame header claims more lines and columns than its data holds: a picture of
// `width` by `height` with the header's size set to `claimed` by `claimed` (0: left as written).
std::vector<unsigned char> JpegClaimingMore(pixvo::test::PixvoLibrary& lib, int width, int height, int metric,
                                            int claimed) {
    const int spp = metric == 3 ? 1 : 3;
    Pixvo_Image* page = lib.tNewImage(width, height, width * spp, 0, 200, 200, metric);
    unsigned char* pixels = const_cast<unsigned char*>(static_cast<const unsigned char*>(page->getData()));
    for (int i = 0; i < width * height * spp; ++i)
        pixels[i] = static_cast<unsigned char>((i * 37) ^ (i / 7));
    const std::string path = TempPath("claims.jpg");
    EXPECT_TRUE(page->save(path.c_str()));
    page->release();
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    for (std::size_t i = 0; claimed > 0 && i + 9 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            stream[i + 5] = stream[i + 7] = static_cast<unsigned char>(claimed >> 8);
            stream[i + 6] = stream[i + 8] = static_cast<unsigned char>(claimed);
            break;
        }
    return stream;
}

TEST_F(PixvoInterface, AJpegSmallerThanItsHeaderIsRefusedAsDataAndAsAFile) {
    ASSERT_TRUE(Init());
    struct Case {
        int metric;
        int claimed;
        const char* message;
    } cases[] = {
        {3, 30000, "libjpeg failed"},
        {4, 30000, "is invalid"},  // larger than an image may be before any line is read
        {3, 65, "libjpeg failed"},
        {4, 33, "libjpeg failed"},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> stream = JpegClaimingMore(lib, 64, 32, c.metric, c.claimed);
        TakeLines();
        const std::string doc = "{\"metric\":100,\"size\":" + std::to_string(stream.size()) + "}";
        std::vector<unsigned char> data = stream;
        EXPECT_EQ(lib.newImageWithData(data.data(), doc.c_str()), nullptr) << c.metric << " " << c.claimed;
        EXPECT_TRUE(HasLine(TakeLines(), c.message)) << c.metric << " " << c.claimed;
        // The same bytes as a file: the page cannot be filed, and no TIFF is left.
        const std::string jpg = TempPath("claims-file.jpg"), tif = TempPath("claims-out.tif");
        std::ofstream(jpg, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        Pixvo_Image* image = lib.newImageFromFile(jpg.c_str());
        if (image != nullptr) {
            EXPECT_FALSE(lib.execFilter(&image, FilingRequest(tif).c_str(), nullptr, 0))
                << c.metric << " " << c.claimed;
            EXPECT_TRUE(HasLine(TakeLines(), c.message)) << c.metric << " " << c.claimed;
            if (image != nullptr)
                image->release();
        }
        EXPECT_FALSE(std::filesystem::exists(tif)) << c.metric << " " << c.claimed;
        std::remove(jpg.c_str());
    }
    // The picture with its own header decodes.
    std::vector<unsigned char> whole = JpegClaimingMore(lib, 64, 32, 3, 0);
    const std::string doc = "{\"metric\":100,\"size\":" + std::to_string(whole.size()) + "}";
    Pixvo_Image* image = lib.newImageWithData(whole.data(), doc.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 32);
    image->release();
}

TEST_F(PixvoInterface, StepsRunInKeyOrderAndWritersGetTheirLayout) {
    ASSERT_TRUE(Init());
    // A colour page filed as BMP is converted to blue, green, red first.
    Pixvo_Image* image = lib.tNewImage(6, 4, 18, 0, 200, 200, 4);
    unsigned char* pixels = const_cast<unsigned char*>(static_cast<const unsigned char*>(image->getData()));
    for (int i = 0; i < 72; ++i)
        pixels[i] = static_cast<unsigned char>(i);
    const std::string bmp = TempPath("page.bmp");
    ASSERT_TRUE(lib.execFilter(&image, FilingRequest(bmp).c_str(), nullptr, 0));
    EXPECT_EQ(image->getMetric(), 7);
    EXPECT_EQ(static_cast<const unsigned char*>(image->getData())[0], 2);
    image->release();
    Pixvo_Image* file = lib.newImageFromFile(bmp.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getMetric(), 7);
    file->release();
    std::remove(bmp.c_str());
    // "Rotate" listed before "Filing" still runs after it: the file holds the unrotated page.
    image = lib.tNewImage(6, 4, 6, 0, 200, 100, 3);
    const std::string tif = TempPath("order.tif");
    const std::string request = "{\"version\":1,\"page\":{\"filters\":{\"Rotate\":{\"degree\":90},\"Filing\":{\"path\":\"" +
                                tif + "\"}}}}";
    ASSERT_TRUE(lib.execFilter(&image, request.c_str(), nullptr, 0));
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->getHeight(), 6);
    EXPECT_EQ(image->getXDpi(), 100);
    image->release();
    file = lib.newImageFromFile(tif.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getWidth(), 6);
    EXPECT_EQ(file->getHeight(), 4);
    file->release();
    std::remove(tif.c_str());
    // A page whose layout has no conversion for the writer is refused and no file is left.
    image = lib.tNewImage(6, 4, 24, 0, 200, 200, 6);
    const std::string jpg = TempPath("alpha.jpg");
    EXPECT_FALSE(lib.execFilter(&image, FilingRequest(jpg).c_str(), nullptr, 0));
    EXPECT_TRUE(HasLine(TakeLines(), "not implemented"));
    EXPECT_FALSE(std::filesystem::exists(jpg));
    if (image != nullptr)
        image->release();
}

} // namespace
