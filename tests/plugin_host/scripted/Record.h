#pragma once
// The scripted plug-in's call record: one line per event, appended to a file as it happens so
// that a test can read it while the plug-in runs.

#include <mutex>
#include <string>
#include <vector>

namespace scripted {

class Record {
public:
    // No path: nothing is written.
    void SetPath(std::string path);
    // Writes kind|bundle|field|field... with each field escaped.
    void Write(const std::string& kind, const std::vector<std::string>& fields);

    // "|" becomes "\p", "\" becomes "\\", line feed "\n", carriage return "\r".
    static std::string Escape(const std::string& text);
    static std::string Address(const void* address);

private:
    std::mutex m_Mutex;
    std::string m_Path;
};

} // namespace scripted
