#pragma once
// Driving the scripted test plug-in (tests/plugin_host/scripted) from a test: its scenario file,
// and its call record read back as lines.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pellix::test {

// One line of the call record: kind|bundle|field|...
struct ScriptedLine {
    std::string kind;
    std::string bundle;
    std::vector<std::string> fields;

    // The fields joined with "|" (unescaped), for messages and simple comparisons.
    std::string Text() const;
};

// Writes <folder>/scenario.ini (the given text, with the record path put first) and points the
// plug-in at it through PELLIX_SCRIPTED_PLUGIN_SCENARIO until destroyed. The plug-in reads it
// when it is loaded.
class ScriptedScenario {
public:
    explicit ScriptedScenario(const std::filesystem::path& folder, const std::string& text = "");
    ~ScriptedScenario();
    ScriptedScenario(const ScriptedScenario&) = delete;
    ScriptedScenario& operator=(const ScriptedScenario&) = delete;

    // Replaces the scenario text; takes effect at the next load.
    void Write(const std::string& text);

    const std::filesystem::path& RecordPath() const { return m_Record; }
    std::vector<ScriptedLine> Lines() const;
    // The lines of one kind, optionally only those whose first field is `name`.
    std::vector<ScriptedLine> Lines(const std::string& kind, const std::string& name = "") const;
    // Waits until `done` holds for the record, at most `limit`; returns whether it did.
    bool WaitFor(const std::function<bool(const std::vector<ScriptedLine>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
    // Waits for a line of that kind (and first field).
    bool WaitForLine(const std::string& kind, const std::string& name = "",
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

private:
    std::filesystem::path m_Scenario;
    std::filesystem::path m_Record;
};

// Parses a record file; a missing file gives no lines.
std::vector<ScriptedLine> ReadScriptedRecord(const std::filesystem::path& path);
// An address as the record writes it: 0x and 16 upper-case hexadecimal digits.
std::string RecordAddress(const void* address);

} // namespace pellix::test
