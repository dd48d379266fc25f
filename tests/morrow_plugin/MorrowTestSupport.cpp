#include "MorrowTestSupport.h"

#include "TempHome.h"
#include "Util/XmlFileInfo.h"

#include <dlfcn.h>

#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace pellix::test::morrow {

void InstallCore(const fs::path& folder, bool core) {
    fs::create_directories(folder / "drivers");
    if (core)
        InstallFile(MORROW_CORE_DOUBLE, folder / "drivers" / "MsdCorePellixPlugin.so");
}

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

bool CoreControl::Attach(const fs::path& path) {
    Detach();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    control = reinterpret_cast<ScriptedCore_Control_fn>(dlsym(handle, SCRIPTED_CORE_CONTROL_SYMBOL));
    if (control != nullptr)
        control("reset", nullptr, 0);
    return control != nullptr;
}

void CoreControl::Detach() {
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
    control = nullptr;
}

int CoreControl::Do(const std::string& command) const {
    return control != nullptr ? control(command.c_str(), nullptr, 0) : -1;
}

std::vector<std::string> CoreControl::Calls() const {
    std::vector<std::string> lines;
    if (control == nullptr)
        return lines;
    const int size = control("calls", nullptr, 0);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    control("calls", text.data(), text.size());
    text.resize(static_cast<size_t>(size));
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> CoreControl::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : Calls())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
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

void MorrowBundleTest::TearDown() {
    if (m_Bundle && m_Bundle->Loaded() && !m_Finished)
        Finish();
    m_Host.SetReaction(nullptr);
    BundleTest::TearDown();
    m_Core.Detach();
}

void MorrowBundleTest::Prepare(bool core) {
    InstallCore(Program(), core);
    fs::create_directories(Data());
    if (core) {
        ASSERT_TRUE(m_Core.Attach(Program() / "drivers/MsdCorePellixPlugin.so"));
    }
    LoadBundle(MORROW_BUNDLE);
    ASSERT_TRUE(m_Bundle->Loaded()) << m_Bundle->Error();
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    m_Host.HandCallbacksTo(*m_Bundle);
}

bool MorrowBundleTest::Initialize() {
    const std::string xml = "<InitializePlugin>\n  <LocalDataDirectory>" + Data().string() +
                            "</LocalDataDirectory>\n  <LocalProgramDirectory>" + Program().string() +
                            "</LocalProgramDirectory>\n</InitializePlugin>\n";
    return m_Bundle->InitializePlugin(xml.c_str()) == 1;
}

void MorrowBundleTest::Connect() {
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_EQ(m_Host.Count("DevicesInitialized"), 1u);
    m_DeviceId = m_Host.Calls("DeviceConnected").at(0).deviceId;
}

void MorrowBundleTest::Ready(const std::vector<std::string>& generic, const std::vector<std::string>& unique) {
    Prepare();
    if (HasFatalFailure())
        return;
    Connect();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(EnableOptions(generic, unique));
}

bool MorrowBundleTest::EnableOptions(const std::vector<std::string>& generic, const std::vector<std::string>& unique) {
    const std::string g = OptionsDocument("GenericOptions", generic), u = OptionsDocument("UniqueOptions", unique);
    return m_Bundle->EnableOptions(m_DeviceId.c_str(), g.c_str(), u.c_str()) == 1;
}

std::vector<std::string> MorrowBundleTest::Writes() const {
    std::vector<std::string> out;
    for (const std::string& call : m_Core.CallsOf("msdparset(")) {
        const size_t comma = call.find(", ");
        out.push_back(call.substr(10, comma - 10) + "=" + call.substr(comma + 2, call.size() - comma - 3));
    }
    return out;
}

void MorrowBundleTest::Finish() {
    m_Finished = true;
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    m_Host.Drain();
    m_Bundle->Unload();
}

} // namespace pellix::test::morrow
