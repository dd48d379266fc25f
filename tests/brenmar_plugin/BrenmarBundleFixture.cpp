#include "BrenmarBundleFixture.h"

#include "TempHome.h"
#include "Util/XmlFileInfo.h"

#include <map>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {

void BrenmarBundleTest::TearDown() {
    if (m_Bundle && m_Bundle->Loaded() && !m_Finished)
        Finish();
    m_Host.SetReaction(nullptr);
    BundleTest::TearDown();
    m_Double.Detach();
}

void BrenmarBundleTest::Prepare(Driver driver, const std::string& ini) {
    InstallDriver(Program(), driver);
    if (driver == Driver::Exported || driver == Driver::All || driver == Driver::Subset) {
        ASSERT_TRUE(m_Double.Attach(Program() / "drivers/libBRMAPI.so"));
    }
    WriteFile(Data() / "drivers" / "keldscan.ini", "[MISCELLANEOUS]\n");
    WriteFile(Data() / "Brenmar-LQSeries.ini", ini);
    LoadBundle(BRENMAR_BUNDLE);
    ASSERT_TRUE(m_Bundle->Loaded()) << m_Bundle->Error();
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    m_Host.HandCallbacksTo(*m_Bundle);
}

bool BrenmarBundleTest::Initialize(const std::string& extra) {
    const std::string xml = "<InitializePlugin>\n  <LocalDataDirectory>" + Data().string() +
                            "</LocalDataDirectory>\n  <LocalProgramDirectory>" + Program().string() +
                            "</LocalProgramDirectory>\n" + extra + "</InitializePlugin>\n";
    return m_Bundle->InitializePlugin(xml.c_str()) == 1;
}

void BrenmarBundleTest::Connect() {
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1) << RecordsWith("ERROR");
    ASSERT_EQ(m_Host.Count("DevicesInitialized"), 1u);
    m_DeviceId = m_Host.Calls("DeviceConnected").at(0).deviceId;
}

void BrenmarBundleTest::Finish() {
    m_Finished = true;
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    m_Host.Drain();
    m_Bundle->Unload();
}

void BrenmarBundleTest::Restart() {
    if (!m_Finished)
        Finish();
    m_Finished = false;
    m_Host.ClearCalls();
    m_Double.Detach();
    fs::remove_all(Program());
}

std::string BrenmarBundleTest::DeviceConfiguration() {
    char* text = nullptr;
    EXPECT_EQ(m_Bundle->GetDeviceConfiguration(m_DeviceId.c_str(), &text), 1);
    return m_Bundle->Take(text);
}

std::string BrenmarBundleTest::UniqueOptions() {
    char* text = nullptr;
    EXPECT_EQ(m_Bundle->GetUniqueOptionsSupported(m_DeviceId.c_str(), &text), 1);
    return m_Bundle->Take(text);
}

bool BrenmarBundleTest::EnableOptions(const std::string& generic, const std::string& unique) {
    return m_Bundle->EnableOptions(m_DeviceId.c_str(), generic.c_str(), unique.c_str()) == 1;
}

void ExpectGolden(const std::string& text, const std::string& name) {
    tolvan::ExpectGoldenFile(text, fs::path(BRENMAR_GOLDEN_DIR) / name);
}

std::string OptionsDocument(const std::string& root, const std::vector<std::string>& values) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;
    std::vector<std::string> order;
    for (const std::string& line : values) {
        const size_t slash = line.find('/'), equals = line.find('=');
        const std::string section = line.substr(0, slash);
        if (sections.count(section) == 0)
            order.push_back(section);
        sections[section].emplace_back(line.substr(slash + 1, equals - slash - 1), line.substr(equals + 1));
    }
    std::string xml = "<" + root + ">\n";
    for (const std::string& section : order) {
        xml += "  <" + section + ">\n";
        for (const auto& [key, value] : sections[section])
            xml += "    <" + key + ">" + value + "</" + key + ">\n";
        xml += "  </" + section + ">\n";
    }
    return xml + "</" + root + ">\n";
}

} // namespace pellix::test::brenmar
