// The hand parser of log lines against std::regex_replace with the same pattern, on lines in the
// ring's format and on lines that bend it.

#include "LineOfLogging.h"
#include "Logging/MemoryLogger.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <regex>

using QDR::LogViewer::LeadingInteger;
using QDR::LogViewer::LineOfLogging;
using QDR::LogViewer::ReplaceMatchesWithGroup;

namespace {

std::string ByRegex(const std::string &line, int group) {
    static const std::regex pattern(QDR::LogViewer::LinePattern);
    return std::regex_replace(line, pattern, "$" + std::to_string(group));
}

void ExpectSameAsRegex(const std::string &line) {
    SCOPED_TRACE(testing::Message() << "line \"" << line << "\"");
    const LineOfLogging parsed = LineOfLogging::FromText(line);
    EXPECT_EQ(parsed.Raw, line);
    EXPECT_EQ(parsed.time, ByRegex(line, 1));
    EXPECT_EQ(parsed.typeOfLogging, LeadingInteger(ByRegex(line, 2)));
    EXPECT_EQ(parsed.threadId, ByRegex(line, 3));
    EXPECT_EQ(parsed.logging, ByRegex(line, 4));
    for (int group = 1; group <= 4; ++group)
        EXPECT_EQ(ReplaceMatchesWithGroup(line, group), ByRegex(line, group)) << "group " << group;
}

// A record line as the ring prints it, without its line feed.
std::string RecordLine(uint32_t number, const std::string &text, uint16_t indent = 0,
                       uint64_t thread = 0x7f12ab) {
    QDR::Logging::recordHeader header{};
    header.timePoint = 1706707507123456; // 2024-01-31 13:25:07.123 UTC
    header.recordNumber = number;
    header.threadId = thread;
    header.indentLevel = indent;
    std::string line = QDR::Logging::MemoryLogger::FormatRecordLine(header, text);
    line.pop_back();
    return line;
}

TEST(LogLineParser, SplitsARecordLineIntoTimeNumberThreadAndIndentedText) {
    const std::string line = RecordLine(42, "StartUp()", 2);
    const LineOfLogging parsed = LineOfLogging::FromText(line);
    EXPECT_EQ(parsed.time, line.substr(0, 23));
    EXPECT_EQ(parsed.typeOfLogging, 42);
    EXPECT_EQ(parsed.threadId, "0x00000000007f12ab");
    EXPECT_EQ(parsed.logging, "    StartUp()");
    ExpectSameAsRegex(line);
}

TEST(LogLineParser, ALineThatDoesNotMatchFillsEveryTextFieldWithTheWholeLine) {
    // An empty text without indentation leaves the last group nothing to take.
    const std::string line = RecordLine(7, "");
    const LineOfLogging parsed = LineOfLogging::FromText(line);
    EXPECT_EQ(parsed.time, line);
    EXPECT_EQ(parsed.threadId, line);
    EXPECT_EQ(parsed.logging, line);
    EXPECT_EQ(parsed.typeOfLogging, LeadingInteger(line));
    EXPECT_EQ(parsed.typeOfLogging, 2024);

    const LineOfLogging text = LineOfLogging::FromText("second half of a record");
    EXPECT_EQ(text.time, "second half of a record");
    EXPECT_EQ(text.typeOfLogging, 0);
    EXPECT_EQ(LineOfLogging::initWithLine(nullptr).Raw, "");
}

TEST(LogLineParser, RecordNumbersAboveTheSignedRangeSaturate) {
    EXPECT_EQ(LineOfLogging::FromText(RecordLine(0xFFFFFFFFu, "x")).typeOfLogging, INT32_MAX);
    EXPECT_EQ(LineOfLogging::FromText(RecordLine(0x80000000u, "x")).typeOfLogging, INT32_MAX);
    EXPECT_EQ(LineOfLogging::FromText(RecordLine(0x7FFFFFFFu, "x")).typeOfLogging, INT32_MAX);
    EXPECT_EQ(LineOfLogging::FromText(RecordLine(0x7FFFFFFEu, "x")).typeOfLogging, INT32_MAX - 1);
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {{"", 0},
                 {"  -12abc", -12},
                 {"+7", 7},
                 {"\t\n 99", 99},
                 {"-", 0},
                 {"x1", 0},
                 {"00042", 42},
                 {"-99999999999", INT32_MIN},
                 {"2147483648", INT32_MAX},
                 {"-2147483648", INT32_MIN}};
    for (const auto &c : cases)
        EXPECT_EQ(LeadingInteger(c.text), c.value) << c.text;
}

TEST(LogLineParser, EqualsTheRegularExpressionOnLinesThatBendTheFormat) {
    const std::string record = RecordLine(1234, "text");
    const std::vector<std::string> lines = {
        "",
        " ",
        record,
        RecordLine(1, "  leading blanks kept"),
        RecordLine(5, "", 1),
        RecordLine(9, "carriage\rreturn"),
        RecordLine(9, "ends in CR\r"),
        RecordLine(3, "tab\tand\x01control"),
        RecordLine(4, "non-ASCII: caf\xc3\xa9 \xe2\x82\xac \xff\xfe"),
        "prefix " + record,
        record + "\r" + RecordLine(2, "second record after a CR"),
        record + " " + record,
        "2024/01/31 13:25:07.123 0000000001 0X00ab text",
        "2024/01/31 13:25:07.123 0000000001 x00ab text",
        "2024/01/31 13:25:07.123 0000000001 000x00ab text",
        "2024/01/31 13:25:07.123 0000000001 0xg text",
        "2024/01/31 13:25:07.123 0000000001 0xAbCdEf ",
        "2024/01/31 13:25:07.123 0000000001 0xAbCdEf",
        "2024/01/31 13:25:07. 0000000001 0x1 t",
        "2024/01/31 13:25:07 0000000001 0x1 t",
        "1/2/3 4:5:6.7 8 0x9 t",
        "12024/01/31 13:25:07.123 1 0x1 t",
        "2024/01/31 13:25:07.123  1 0x1 t",
        "99/99/99/99 1:1:1.1 1 0x1 tail",
        "1/1/1 1:1:1.1 1 0x1 \n",
        std::string("1/1/1 1:1:1.1 1 0x1 a\0b", 23),
    };
    for (const std::string &line : lines)
        ExpectSameAsRegex(line);
}

TEST(LogLineParser, EqualsTheRegularExpressionOnGeneratedLines) {
    // Record lines with random damage: characters dropped, changed, doubled or inserted from the
    // alphabet the pattern cares about.
    std::mt19937 random(20240131);
    const std::string alphabet = "0123456789/:. x0AafZ\r\n\xc3";
    for (int i = 0; i < 3000; ++i) {
        std::string line = RecordLine(random(), std::string(random() % 4, 'a' + char(random() % 26)),
                                      uint16_t(random() % 3), random());
        if (random() % 4 == 0)
            line += " " + RecordLine(random() % 100, "next");
        const int edits = int(random() % 4);
        for (int e = 0; e < edits && !line.empty(); ++e) {
            const size_t at = random() % line.size();
            switch (random() % 4) {
            case 0:
                line.erase(at, 1);
                break;
            case 1:
                line[at] = alphabet[random() % alphabet.size()];
                break;
            case 2:
                line.insert(at, 1, line[at]);
                break;
            default:
                line.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            }
        }
        ExpectSameAsRegex(line);
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace
