#include "ScriptedPlugin.h"

#include "TempHome.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace pellix::test {

namespace {

std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char next = field[++i];
        out += next == 'p' ? '|' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

} // namespace

std::string ScriptedLine::Text() const {
    std::string text;
    for (const std::string& field : fields)
        text += (text.empty() ? "" : "|") + field;
    return text;
}

std::vector<ScriptedLine> ReadScriptedRecord(const std::filesystem::path& path) {
    std::vector<ScriptedLine> lines;
    std::string text = ReadFile(path);
    // A line still being written has no line feed yet.
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        std::string raw = text.substr(start, end - start);
        std::vector<std::string> parts;
        size_t from = 0;
        while (true) {
            size_t bar = raw.find('|', from);
            parts.push_back(Unescape(raw.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        if (parts.size() < 2)
            continue;
        ScriptedLine line;
        line.kind = parts[0];
        line.bundle = parts[1];
        line.fields.assign(parts.begin() + 2, parts.end());
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string RecordAddress(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

ScriptedScenario::ScriptedScenario(const std::filesystem::path& folder, const std::string& text)
    : m_Scenario(folder / "scenario.ini"), m_Record(folder / "record.txt") {
    Write(text);
    setenv("PELLIX_SCRIPTED_PLUGIN_SCENARIO", m_Scenario.c_str(), 1);
}

ScriptedScenario::~ScriptedScenario() { unsetenv("PELLIX_SCRIPTED_PLUGIN_SCENARIO"); }

void ScriptedScenario::Write(const std::string& text) {
    WriteFile(m_Scenario, "[General]\nRecord=" + m_Record.string() + "\n" + text);
}

std::vector<ScriptedLine> ScriptedScenario::Lines() const { return ReadScriptedRecord(m_Record); }

std::vector<ScriptedLine> ScriptedScenario::Lines(const std::string& kind, const std::string& name) const {
    std::vector<ScriptedLine> selected;
    for (ScriptedLine& line : Lines()) {
        if (line.kind == kind && (name.empty() || (!line.fields.empty() && line.fields[0] == name)))
            selected.push_back(std::move(line));
    }
    return selected;
}

bool ScriptedScenario::WaitFor(const std::function<bool(const std::vector<ScriptedLine>&)>& done,
                               std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (done(Lines()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ScriptedScenario::WaitForLine(const std::string& kind, const std::string& name,
                                   std::chrono::milliseconds limit) const {
    return WaitFor(
        [&](const std::vector<ScriptedLine>& lines) {
            for (const ScriptedLine& line : lines) {
                if (line.kind == kind && (name.empty() || (!line.fields.empty() && line.fields[0] == name)))
                    return true;
            }
            return false;
        },
        limit);
}

} // namespace pellix::test
