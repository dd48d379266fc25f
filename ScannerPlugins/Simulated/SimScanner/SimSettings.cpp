#include "SimSettings.h"

#include "IniFile/IniFile.h"
#include "Util/stdString.h"

#include <unistd.h>

#include <algorithm>

namespace {

class Reader {
public:
    Reader(QDR::IniFile::IniFile& ini, std::vector<std::string>& corrections) : m_Ini(ini), m_Corrections(corrections) {}

    int Number(const char* section, const char* key, int value, int low, int high) {
        const int read = m_Ini.GetInt(section, key, value);
        const int bounded = std::clamp(read, low, high);
        if (bounded != read)
            Note(section, key, std::to_string(read), std::to_string(bounded));
        return bounded;
    }

    std::string Text(const char* section, const char* key, const std::string& value) {
        const std::string read = m_Ini.GetString(section, key, value);
        if (read.size() <= SimSettings::MaxTextLength)
            return read;
        Note(section, key, "a text of " + std::to_string(read.size()) + " characters", value);
        return value;
    }

private:
    void Note(const char* section, const char* key, const std::string& read, const std::string& taken) {
        m_Corrections.push_back(std::string("[") + section + "] " + key + ": " + read + " cannot be taken, " + taken +
                                " is used");
    }

    QDR::IniFile::IniFile& m_Ini;
    std::vector<std::string>& m_Corrections;
};

} // namespace

SimSettings SimSettings::Read(const std::string& path) {
    SimSettings s;
    // The ini reader would create a missing file: without one the defaults stand.
    if (path.empty() || access(path.c_str(), R_OK) != 0)
        return s;
    QDR::IniFile::IniFile ini(path);
    Reader read(ini, s.corrections);
    s.serialNumber = read.Text("Device", "SerialNumber", s.serialNumber);
    s.model = read.Text("Device", "Model", s.model);
    s.itemsInHopper = read.Number("Device", "ItemsInHopper", s.itemsInHopper, 0, MaxItemsInHopper);
    s.feedIntervalMs = read.Number("Device", "FeedIntervalMs", s.feedIntervalMs, 0, 60000);
    s.pocketDecisionTimeoutMs = read.Number("Device", "PocketDecisionTimeoutMs", s.pocketDecisionTimeoutMs, 1, 600000);
    s.pocketCount = read.Number("Device", "PocketCount", s.pocketCount, 1, 32);
    s.rejectPocket = read.Number("Device", "RejectPocket", s.rejectPocket, 1, s.pocketCount);
    s.codeLineTemplate = read.Text("CodeLine", "Template", s.codeLineTemplate);
    s.serialStart = read.Number("CodeLine", "SerialStart", s.serialStart, 0, MaxSerialStart);
    s.jamAtItem = read.Number("Faults", "JamAtItem", 0, 0, MaxItemsInHopper);
    s.doubleFeedAtItem = read.Number("Faults", "DoubleFeedAtItem", 0, 0, MaxItemsInHopper);
    s.disconnectAtItem = read.Number("Faults", "DisconnectAtItem", 0, 0, MaxItemsInHopper);
    return s;
}

std::string SimSettings::CodeLine(int serial) const {
    std::string line = codeLineTemplate;
    QDR::Util::stdString::replace(line, "{serial}", std::to_string(serial));
    return line;
}
