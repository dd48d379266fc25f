#include "BundleFixture.h"

#include "SharedMemoryCleanup.h"

namespace pellix::test {

void BundleTest::LoadBundle(const std::string& path, const std::string& loggingKeys) {
    m_RingName = UniqueName("PlugFw");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_RingName + "\n" + loggingKeys + "NumberOfRecords=3000\nLengthOfRecord=480\n");
    m_Bundle = std::make_unique<PluginBundle>(path);
    ASSERT_TRUE(m_Bundle->Loaded()) << m_Bundle->Error();
}

void BundleTest::TearDown() {
    m_Bundle.reset();
    if (!m_RingName.empty())
        RemoveRingSegments(m_RingName);
}

namespace {
// The text of a printed line: what follows the thread column and the indentation.
std::string RecordText(const std::string& line) {
    // date time number thread, then two blanks per level and the text
    size_t pos = 0;
    for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
        pos = line.find(' ', pos);
        if (pos != std::string::npos)
            ++pos;
    }
    if (pos == std::string::npos)
        return line;
    size_t start = line.find_first_not_of(' ', pos);
    return start == std::string::npos ? std::string() : line.substr(start);
}
} // namespace

size_t BundleTest::CountRecords(const std::string& text) const {
    RingReader reader(m_RingName);
    size_t count = 0;
    for (const std::string& line : reader.Lines())
        count += RecordText(line) == text;
    return count;
}

std::map<std::string, size_t> BundleTest::RecordCounts() const {
    RingReader reader(m_RingName);
    std::map<std::string, size_t> counts;
    for (const std::string& line : reader.Lines())
        ++counts[RecordText(line)];
    return counts;
}

bool BundleTest::HasRecord(const std::string& text) const { return CountRecords(text) > 0; }

std::string BundleTest::RecordsWith(const std::string& part) const {
    RingReader reader(m_RingName);
    std::string out;
    for (const std::string& line : reader.Lines()) {
        std::string text = RecordText(line);
        if (text.find(part) != std::string::npos)
            out += text + "\n";
    }
    return out;
}

std::string BundleTest::Dump() const { return RecordsWith(""); }

} // namespace pellix::test
