#include "Scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scripted {

namespace {

// What the plug-in does when the scenario says nothing: attached, one device, the option cycle,
// and a plain feed of the requested number of items.
const char* const DefaultScenario = R"(
[General]
APIVersion=1.7-2.4.3
Description=<PellixScannerPlugin><Description>Scripted test plug-in</Description><Version>1.0.0.0</Version></PellixScannerPlugin>
WaitMs=5000
InitializationErrors=0

[Devices]
Ids=SCRIPTED0
Attached=1

[DeviceConfiguration]
Xml=<DeviceConfiguration><General><Make>Scripted</Make><Model>Test</Model><SerialNumber>0001</SerialNumber></General></DeviceConfiguration>

[Texts]
GetErrors=
GetUniqueOptionsSupported=<UniqueOptions/>
ExceptionProcessing=

[Feed]
Items=1
Micr=<12345678<0123456789;1234

[On InitializePlugin]
Step=GetDriverOptionsFileName|
Step=GetGenericOptionsFileName|
Step=GetTransportInfoFileName|
Step=PluginInitializationComplete|${General.InitializationErrors}

[On InitializeDevices]
Step=State|2
Step=InitializingDevices
Step=DeviceConnected|${device}
Step=DevicesInitialized

[On PrepareToChangeOptions]
Step=State|4
Step=ReadyToChangeOptions|${arg1}

[On EnableOptions]
Step=State|6
Step=OptionsEnabled|${arg1}
Step=DeviceIsIdle|${arg1}

[On StartFeeding]
Step=State|7
Step=Repeat|${arg3}|${Feed.Items}
Step=NewItem|${arg1}|${item}
Step=Wait|ItemCreated|${arg1}|${item}
Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemId>${item}</ItemId><MICR>${Feed.Micr}</MICR></ItemUpstreamData>
Step=Wait|ProcessItem|${arg1}
Step=NewImage|${arg1}|@bytes:64|@size|<NewImage><ItemId>${item}</ItemId><Side>0</Side><ColorType>0</ColorType></NewImage>
Step=ItemFinished|${arg1}|<ItemFinishedData><ItemId>${item}</ItemId><Pocket>1</Pocket></ItemFinishedData>
Step=EndRepeat
Step=FeedingStopped|${arg1}|${arg2}|${stopreason}
Step=State|6
Step=DeviceIsIdle|${arg1}

[On StartOEMCleaningMode]
Step=OemCleaningModeFinished|${arg1}|1
)";

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

void Ini::Parse(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Trim(line.substr(1, line.size() - 2));
            m_Sections[section];
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        m_Sections[section].emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
}

bool Ini::HasSection(const std::string& section) const { return m_Sections.count(section) != 0; }

std::optional<std::string> Ini::Get(const std::string& section, const std::string& key) const {
    auto found = m_Sections.find(section);
    if (found == m_Sections.end())
        return std::nullopt;
    for (const auto& [name, value] : found->second) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

std::vector<std::string> Ini::GetAll(const std::string& section, const std::string& key) const {
    std::vector<std::string> values;
    auto found = m_Sections.find(section);
    if (found != m_Sections.end()) {
        for (const auto& [name, value] : found->second) {
            if (name == key)
                values.push_back(value);
        }
    }
    return values;
}

void Scenario::Load(const std::string& path) {
    m_Defaults = Ini();
    m_Scenario = Ini();
    m_Defaults.Parse(DefaultScenario);
    m_Path = path;
    if (!path.empty())
        m_Scenario.Parse(ReadWholeFile(path));
}

std::string Scenario::Get(const std::string& section, const std::string& key, const std::string& fallback) const {
    if (auto value = m_Scenario.Get(section, key))
        return *value;
    if (auto value = m_Defaults.Get(section, key))
        return *value;
    return fallback;
}

long Scenario::GetInt(const std::string& section, const std::string& key, long fallback) const {
    std::string value = Get(section, key);
    if (value.empty())
        return fallback;
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 0);
    return end != value.c_str() ? number : fallback;
}

bool Scenario::Has(const std::string& section, const std::string& key) const {
    return m_Scenario.Get(section, key) || m_Defaults.Get(section, key);
}

std::vector<std::string> Scenario::Steps(const std::string& entryPoint) const {
    std::string section = "On " + entryPoint;
    if (m_Scenario.HasSection(section))
        return m_Scenario.GetAll(section, "Step");
    if (Get("General", "Reactions", "on") == "off")
        return {};
    return m_Defaults.GetAll(section, "Step");
}

bool Scenario::StepsInline(const std::string& entryPoint) const {
    return Get("On " + entryPoint, "Thread", "worker") == "inline";
}

bool Scenario::HasReaction(const std::string& trigger) const { return m_Scenario.HasSection("On " + trigger); }

std::vector<std::string> Scenario::SectionSteps(const std::string& section) const {
    if (m_Scenario.HasSection(section))
        return m_Scenario.GetAll(section, "Step");
    return m_Defaults.GetAll(section, "Step");
}

std::string RootElement(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t at = text.find_first_not_of(blanks);
    // Declarations and comments before the root are skipped.
    while (at != std::string::npos && (text.compare(at, 2, "<?") == 0 || text.compare(at, 4, "<!--") == 0)) {
        bool declaration = text[at + 1] == '?';
        size_t close = text.find(declaration ? "?>" : "-->", at);
        if (close == std::string::npos)
            return {};
        at = text.find_first_not_of(blanks, close + (declaration ? 2 : 3));
    }
    if (at == std::string::npos || text[at] != '<')
        return {};
    size_t end = text.find_first_of(" \t\r\n/>", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string ResolveText(const std::string& value) {
    const std::string filePrefix = "@file:";
    if (value.compare(0, filePrefix.size(), filePrefix) == 0)
        return ReadWholeFile(value.substr(filePrefix.size()));
    return value;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace scripted
