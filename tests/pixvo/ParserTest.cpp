#include "LogCapture.h"
#include "PixvoFilter.h"
#include "PixvoParser.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerEndsOnHugeAllocations = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerEndsOnHugeAllocations = true;
#else
constexpr bool kSanitizerEndsOnHugeAllocations = false;
#endif
#else
constexpr bool kSanitizerEndsOnHugeAllocations = false;
#endif

const std::string kTypeMismatch = "\"type mismatch! call is<type>() before get<type>()\"";

class PixvoRequest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::createLogger("", CaptureFuncs().error, CaptureFuncs().warn, CaptureFuncs().info, nullptr);
        TakeLines();
    }
    void TearDown() override { Logger::releaseLogger(); }

    static std::string FailureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    static PixvoT_CommonT Read(int type, const std::string& text) {
        PixvoT_CommonT record{};
        record.type = type;
        PixvoParser::stringToParamT(text, &record);
        return record;
    }
};

TEST_F(PixvoRequest, RequestsThatAreRefused) {
    struct Case {
        const char* request;
        const char* failure;
        const char* message;
    } cases[] = {
        {"{\"version\":2,\"page\":{}}", "Unknown version", "Unknown version : 2"},
        {"{\"page\":{}}", "Unknown version", "Unknown version : 0"},
        {"{\"version\":1}", "No command", "No command"},
        {"{\"version\":\"1\",\"page\":{}}", "\"type mismatch! call is<type>() before get<type>()\" && is<int64_t>()", ""},
        {"{\"version\":1,\"page\":[]}", "\"type mismatch! call is<type>() before get<type>()\" && is<object>()", ""},
        {"[]", "\"type mismatch! call is<type>() before get<type>()\" && is<object>()", ""},
        {"{", "syntax error at line 1 near: ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOf([&] { PixvoParser::newPixvoParser(c.request); }), c.failure) << c.request;
        auto lines = TakeLines();
        if (*c.message) {
            EXPECT_TRUE(HasLine(lines, std::string("(): ") + c.message)) << c.request;
        }
        EXPECT_TRUE(HasLine(lines, std::string("newPixvoParser(): ") + c.failure)) << c.request;
    }
}

TEST_F(PixvoRequest, VersionOneReadsPageAndFilters) {
    PixvoParser* parser = PixvoParser::newPixvoParser("{\"version\":1,\"page\":{\"x\":1}}");
    EXPECT_EQ(parser->getVersion(), 1);
    EXPECT_EQ(parser->getProcType(), 0);
    parser->release();
    parser = PixvoParser::newPixvoParser("{\"version\":1,\"page\":{\"filters\":{\"Rotate\":{\"degree\":90}}}}");
    EXPECT_EQ(parser->getProcType(), 1);
    EXPECT_EQ(parser->getOptions().getSerialization(false), "{\"Rotate\":{\"degree\":90}}");
    parser->release();
}

TEST_F(PixvoRequest, FilterKeysThatBuildNoFilter) {
    PixvoParser* parser = PixvoParser::newPixvoParser("{\"version\":1,\"page\":{\"filters\":{}}}");
    EXPECT_EQ(parser->createFilters(parser->getOptions()), nullptr);
    struct Case {
        const char* key;
        const char* failure;
        const char* message;
    } cases[] = {
        {"Blur", "invalid key", "stringToStructType(): Invalid key Blur"},
        {"splice", "invalid key", "Invalid key splice"},
        {"Splice", "Invalid type", "newParamT(): Invalid type 1"},
        {"Img", "IP is not found", "newPixvoFilter(): IP is not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOf([&] { parser->createFilter(c.key, "{}"); }), c.failure) << c.key;
        auto lines = TakeLines();
        EXPECT_TRUE(HasLine(lines, c.message)) << c.key;
        EXPECT_TRUE(HasLine(lines, std::string("createFilter(): ") + c.failure)) << c.key;
    }
    parser->release();
}

TEST_F(PixvoRequest, FilingParameters) {
    struct Case {
        const char* format;
        int type;
    } formats[] = {{"auto", 0}, {"AUTO", 0}, {"gif", 0}, {"bmp", 1}, {"jpg", 2},
                   {"pdf", 3},  {"png", 4},  {"tif", 5}, {"raw", 6}};
    for (const Case& c : formats) {
        PixvoT_CommonT record = Read(PixvoT_TypeFiling, std::string("{\"fileformat\":\"") + c.format + "\"}");
        EXPECT_EQ(record.filing.fileformat, c.type) << c.format;
    }
    PixvoT_CommonT record = Read(PixvoT_TypeFiling,
                                 "{\"path\":\"/tmp/x.tif\",\"option\":{\"quality\":50,\"jpegcomp\":true},\"n\":1}");
    EXPECT_STREQ(record.filing.path, "/tmp/x.tif");
    EXPECT_STREQ(record.filing.option, "{\"jpegcomp\":true,\"quality\":50}");
    // Over-long texts are refused, never cut.
    const std::string path(1023, 'p');
    EXPECT_EQ(Read(PixvoT_TypeFiling, "{\"path\":\"" + path + "\"}").filing.path, path);
    EXPECT_EQ(FailureOf([&] { Read(PixvoT_TypeFiling, "{\"path\":\"" + std::string(1500, 'p') + "\"}"); }),
              "path is too long");
    EXPECT_TRUE(HasLine(TakeLines(), "setFilingT(): path is too long"));
    EXPECT_EQ(FailureOf([&] {
                  Read(PixvoT_TypeFiling, "{\"option\":{\"creator\":\"" + std::string(1020, 'c') + "\"}}");
              }),
              "option is too long");
    // A zero character would end the stored text early: the file would be written elsewhere.
    struct Refused {
        int type;
        const char* text;
        const char* failure;
    } refused[] = {
        {PixvoT_TypeFiling, "{\"path\":\"/tmp/page\\u0000.tif\",\"fileformat\":\"tif\"}", "path is invalid"},
        {PixvoT_TypeOcr, "{\"vontadir\":\"/opt/v\\u0000/x\"}", "vontadir is invalid"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(FailureOf([&] { Read(r.type, r.text); }), r.failure) << r.text;
        EXPECT_TRUE(HasLine(TakeLines(), std::string("(): ") + r.failure)) << r.text;
    }
    EXPECT_STREQ(Read(PixvoT_TypeFiling, "{\"option\":{\"creator\":\"a\\u0000b\"}}").filing.option,
                 "{\"creator\":\"a\\u0000b\"}");
    EXPECT_EQ(FailureOf([&] { Read(PixvoT_TypeFiling, "{\"path\":5}"); }), kTypeMismatch + " && is<std::string>()");
    EXPECT_EQ(FailureOf([&] { Read(PixvoT_TypeFiling, "{\"option\":\"x\"}"); }), kTypeMismatch + " && is<object>()");
}

TEST_F(PixvoRequest, NumberParameters) {
    PixvoT_CommonT cvt = Read(PixvoT_TypeCvtColor, "{\"metric\":7,\"m11\":1,\"m22\":0.5,\"m33\":-2e1}");
    EXPECT_EQ(cvt.cvtColor.metric, 7);
    EXPECT_EQ(cvt.cvtColor.m11, 1.0f);
    EXPECT_EQ(cvt.cvtColor.m22, 0.5f);
    EXPECT_EQ(cvt.cvtColor.m33, -20.0f);
    EXPECT_EQ(cvt.cvtColor.m00, 0.0f);
    EXPECT_EQ(FailureOf([&] { Read(PixvoT_TypeCvtColor, "{\"metric\":3.0}"); }), kTypeMismatch + " && is<int64_t>()");
    EXPECT_TRUE(HasLine(TakeLines(), "setCvtColorT(): " + kTypeMismatch));

    PixvoT_CommonT resize = Read(PixvoT_TypeResize, "{\"width\":10,\"height\":20,\"xdpi\":100,\"ydpi\":50,\"inter\":\"LINEAR\"}");
    EXPECT_EQ(resize.resize.width, 10);
    EXPECT_EQ(resize.resize.height, 20);
    EXPECT_EQ(resize.resize.xdpi, 100);
    EXPECT_EQ(resize.resize.ydpi, 50);
    EXPECT_EQ(resize.resize.interpolation, 1);
    EXPECT_EQ(Read(PixvoT_TypeResize, "{\"inter\":\"CUBIC\"}").resize.interpolation, 2);
    TakeLines();
    EXPECT_EQ(Read(PixvoT_TypeResize, "{\"inter\":\"cubic\",\"width\":3}").resize.interpolation, 0);
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : ") );
    EXPECT_EQ(Read(PixvoT_TypeRotate, "{\"degree\":-90}").rotate.degree, -90);
    PixvoT_CommonT cut = Read(PixvoT_TypeCutOut, "{\"xpos\":1,\"ypos\":2,\"width\":3,\"height\":4}");
    EXPECT_EQ(cut.cutOut.xpos + cut.cutOut.ypos * 10 + cut.cutOut.width * 100 + cut.cutOut.height * 1000, 4321);
    EXPECT_EQ(FailureOf([&] { Read(PixvoT_TypeRotate, "{\"degree\":4294967296}"); }), "value is out of range");
}

TEST_F(PixvoRequest, UnknownInterpolationWarnsWithTheWholeText) {
    Read(PixvoT_TypeResize, "{\"inter\":\"cubic\",\"width\":3}");
    EXPECT_TRUE(HasLine(TakeLines(), "setResizeT(): Unknown key {\"inter\":\"cubic\",\"width\":3}"));
}

TEST_F(PixvoRequest, ImageDocumentDefaults) {
    PixvoT_CommonT img = Read(PixvoT_TypeImg, "{}");
    EXPECT_EQ(img.img.width, 0);
    EXPECT_EQ(img.img.height, 0);
    EXPECT_EQ(img.img.sync, 0);
    EXPECT_EQ(img.img.size, 0u);
    EXPECT_EQ(img.img.xdpi, 0);
    EXPECT_EQ(img.img.ydpi, 0);
    EXPECT_EQ(img.img.metric, 4);
    img = Read(PixvoT_TypeImg, "{\"width\":1,\"height\":2,\"sync\":3,\"size\":4,\"xdpi\":5,\"ydpi\":6,\"metric\":100,\"x\":\"y\"}");
    EXPECT_EQ(img.img.width * 100000 + img.img.height * 10000 + img.img.sync * 1000 + int(img.img.size) * 100 +
                  img.img.xdpi * 10 + img.img.ydpi,
              123456);
    EXPECT_EQ(img.img.metric, 100);
    EXPECT_EQ(FailureOf([&] { Read(PixvoT_TypeImg, "{\"width\":1.5}"); }), kTypeMismatch + " && is<int64_t>()");
}

TEST_F(PixvoRequest, LanguageCodes) {
    struct Case {
        const char* code;
        std::uint32_t language, variant;
    } cases[] = {{"ZHSEN", 6, 0},  {"ZHTEN", 6, 256}, {"JPEN", 3, 0},       {"KOEN", 0x100002, 0}, {"ZHS", 4, 0},
                 {"ZHT", 4, 256},  {"DE", 32, 0},     {"EN", 2, 0},         {"ES", 64, 0},         {"FR", 8, 0},
                 {"IT", 16, 0},    {"JP", 1, 0},      {"KO", 0x100000, 0},  {"NL", 128, 0},        {"PT", 256, 0},
                 {"RU", 8, 3},     {"TR", 8192, 5},   {"JPX", 1, 0},        {"XX", 2, 0},          {"", 2, 0}};
    for (const Case& c : cases) {
        PixvoT_CommonT ocr = Read(PixvoT_TypeOcr, std::string("{\"langcode\":\"") + c.code + "\"}");
        EXPECT_EQ(ocr.ocr.language, c.language) << c.code;
        EXPECT_EQ(ocr.ocr.variant, c.variant) << c.code;
    }
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : "));
    Read(PixvoT_TypeOcr, "{\"langcode\":\"XX\"}");
    EXPECT_TRUE(HasLine(TakeLines(), "XX is Unknown langcode"));
    EXPECT_STREQ(Read(PixvoT_TypeOcr, "{\"vontadir\":\"/opt/v\"}").ocr.vontadir, "/opt/v");
}

TEST_F(PixvoRequest, RecordsAndTheirTextForms) {
    for (int type : {1, 7, 8, 9, 11, -1}) {
        EXPECT_EQ(FailureOf([&] { PixvoParam::newParamT(type); }), "Invalid type") << type;
        const auto lines = TakeLines();
        EXPECT_TRUE(HasLine(lines, "newParamT(): Invalid type " + std::to_string(type) + "\n")) << type;
        EXPECT_TRUE(HasLine(lines, "newParamT(): Invalid type\n")) << type;
    }
    PixvoT_CommonT* filing = PixvoParam::newParamT(PixvoT_TypeFiling);
    EXPECT_EQ(filing->type, PixvoT_TypeFiling);
    std::strcpy(filing->filing.path, "/tmp/\"q\".png");
    std::strcpy(filing->filing.option, "{\"compression\":9}");
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    const std::string expected = "{\"fileformat\":\"auto\",\"option\":\"{\\\"compression\\\":9}\",\"path\":\"/tmp/\\\"q\\\".png\"}";
    EXPECT_EQ(PixvoParser::paramTToString(filing, buffer, sizeof buffer), expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(buffer[127], '\0');
    EXPECT_EQ(PixvoParser::paramTToString(filing, buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), expected.substr(0, 10));
    PixvoParam::deleteParamT(filing);

    PixvoT_CommonT resize{};
    resize.type = PixvoT_TypeResize;
    EXPECT_EQ(FailureOf([&] { PixvoParser::paramTToString(&resize, buffer, sizeof buffer); }), "Not implemented");
    PixvoT_CommonT bad{};
    bad.type = 42;
    EXPECT_EQ(FailureOf([&] { PixvoParser::paramTToString(&bad, buffer, sizeof buffer); }), "Invalid type");
    TakeLines();
    PixvoParam::deleteParamT(nullptr);
    PixvoParam::deleteParamT(&bad);
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : ") );
}

// A chain node whose step answers the result query with a fixed text.
class AnsweringFilter : public PixvoT_Filter {
public:
    explicit AnsweringFilter(std::string text) : m_text(std::move(text)) {}
    bool attachAsChild(PixvoT_Filter*) override { return false; }
    void release() override {}
    bool setInfo(PixvoT_CommonT*) override { return true; }
    bool page(Pixvo_Image**) override { return false; }
    bool init(PixvoT_ImgT*) override { return false; }
    bool execute(Pixvo_Image**) override { return false; }
    Pixvo_Image* end() override { return nullptr; }
    bool getInfo(PixvoT_CommonT* param) const override {
        if (param->type != PixvoT_TypeOcr || m_text.empty())
            return false;
        const std::size_t n = std::min(m_text.size(), param->ocr.capacity - 1);
        std::memcpy(param->ocr.result, m_text.data(), n);
        param->ocr.result[n] = '\0';
        return true;
    }
    void abort() override {}

private:
    std::string m_text;
};

TEST_F(PixvoRequest, ResultDocument) {
    PixvoParser* parser = PixvoParser::newPixvoParser("{\"version\":1,\"page\":{}}");
    AnsweringFilter answering("line 1\n\"two\"");
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(parser->getResults(&answering, buffer, 7));
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : ") );
    EXPECT_EQ(buffer[0], 'x');
    ASSERT_TRUE(parser->getResults(&answering, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "{\"Ocr\":{\"result\":\"line 1\\n\\\"two\\\"\"}}");
    picojson::value parsed;
    ASSERT_TRUE(picojson::parse(parsed, std::string(buffer)).empty());
    EXPECT_EQ(parsed.get("Ocr").get("result").get<std::string>(), "line 1\n\"two\"");

    AnsweringFilter silent("");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(parser->getResults(&silent, buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], 'x');

    AnsweringFilter longText(std::string(100, 'a'));
    EXPECT_FALSE(parser->getResults(&longText, buffer, sizeof buffer));
    EXPECT_EQ(buffer[63], '\0');
    EXPECT_EQ(std::string(buffer, 7), "{\"Ocr\":");
    EXPECT_EQ(std::strlen(buffer), 63u);

    // A room the process cannot allocate is refused before anything is asked or written (the
    // address sanitizer ends the process on such a request instead of failing it).
    if (!kSanitizerEndsOnHugeAllocations) {
        std::memset(buffer, 'x', sizeof buffer);
        TakeLines();
        EXPECT_THROW(parser->getResults(&longText, buffer, std::size_t(1) << 60), std::bad_alloc);
        EXPECT_TRUE(HasLine(TakeLines(), "getResults(): no memory"));
        EXPECT_EQ(buffer[0], 'x');
    }
    parser->release();
}

} // namespace
