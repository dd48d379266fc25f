#include "SimSettings.h"

#include "IniFile/IniFile.h"
#include "Util/stdString.h"

#include <unistd.h>

#include <algorithm>

SimSettings SimSettings::Read(const std::string& path) {
    SimSettings s;
    // The ini reader would create a missing file: without one the defaults stand.
    if (path.empty() || access(path.c_str(), R_OK) != 0)
        return s;
    QDR::IniFile::IniFile ini(path);
    s.serialNumber = ini.GetString("Device", "SerialNumber", s.serialNumber);
    s.model = ini.GetString("Device", "Model", s.model);
    s.itemsInHopper = std::max(0, ini.GetInt("Device", "ItemsInHopper", s.itemsInHopper));
    s.feedIntervalMs = std::clamp(ini.GetInt("Device", "FeedIntervalMs", s.feedIntervalMs), 0, 60000);
    s.pocketDecisionTimeoutMs =
        std::clamp(ini.GetInt("Device", "PocketDecisionTimeoutMs", s.pocketDecisionTimeoutMs), 1, 600000);
    s.pocketCount = std::clamp(ini.GetInt("Device", "PocketCount", s.pocketCount), 1, 32);
    s.rejectPocket = std::clamp(ini.GetInt("Device", "RejectPocket", s.rejectPocket), 1, s.pocketCount);
    s.codeLineTemplate = ini.GetString("CodeLine", "Template", s.codeLineTemplate);
    s.serialStart = std::max(0, ini.GetInt("CodeLine", "SerialStart", s.serialStart));
    s.jamAtItem = std::max(0, ini.GetInt("Faults", "JamAtItem", 0));
    s.doubleFeedAtItem = std::max(0, ini.GetInt("Faults", "DoubleFeedAtItem", 0));
    s.disconnectAtItem = std::max(0, ini.GetInt("Faults", "DisconnectAtItem", 0));
    return s;
}

std::string SimSettings::CodeLine(int serial) const {
    std::string line = codeLineTemplate;
    QDR::Util::stdString::replace(line, "{serial}", std::to_string(serial));
    return line;
}
