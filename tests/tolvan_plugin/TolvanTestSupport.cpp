#include "TolvanTestSupport.h"
#include "ThreadReaping.h"

#include "RingReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {

void InstallDrivers(const fs::path& folder, FrontLibrary front) {
    const fs::path drivers = folder / "drivers";
    fs::create_directories(drivers);
    InstallFile(fs::path(STANDIN_ENGINES_DIR) / "libSxEngine.so", drivers / "libSxEngine.so");
    InstallFile(fs::path(STANDIN_ENGINES_DIR) / "libQmEngine.so", drivers / "libQmEngine.so");
    if (front != FrontLibrary::None) {
        const fs::path source = front == FrontLibrary::Full ? STANDIN_FULL_DIR : STANDIN_PARTIAL_DIR;
        InstallFile(source / "libScryonAPI.so", drivers / "libScryonAPI.so");
    }
}

bool StandInControl::Attach(const fs::path& path, bool noLoad) {
    Detach();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (noLoad ? RTLD_NOLOAD : 0));
    if (handle == nullptr)
        return false;
#define STANDIN_CONTROL_RESOLVE(name) name = reinterpret_cast<StandIn_##name##_fn>(dlsym(handle, "StandIn_" #name));
    STANDIN_CONTROL_LIST(STANDIN_CONTROL_RESOLVE)
#undef STANDIN_CONTROL_RESOLVE
    return Reset != nullptr;
}

void StandInControl::Detach() {
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
}

std::string StandInControl::CallText() const {
    std::string text(Calls(nullptr, 0) + 1, '\0');
    text.resize(Calls(text.data(), text.size()));
    return text;
}

void StandInControl::AddListEntry(const std::string& serial, int32_t type, bool connected) const {
    char bytes[11] = {};
    std::memcpy(bytes, serial.data(), std::min<size_t>(serial.size(), sizeof bytes));
    AddDevice(bytes, type, connected ? 1 : 0);
}

namespace {

// "date time number thread" and then two blanks per nesting level before the text.
bool ParseLine(const std::string& line, uint64_t& number, LogLine& out) {
    size_t pos = 0;
    std::string fields[4];
    for (int field = 0; field < 4; ++field) {
        const size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            return false;
        fields[field] = line.substr(pos, end - pos);
        pos = end + 1;
    }
    number = std::strtoull(fields[2].c_str(), nullptr, 10);
    size_t text = pos;
    while (text < line.size() && line[text] == ' ')
        ++text;
    out.level = static_cast<int>((text - pos) / 2);
    out.text = line.substr(pos + 2 * static_cast<size_t>(out.level));
    return true;
}

struct NumberedLine {
    uint64_t number;
    LogLine line;
};

std::vector<NumberedLine> Numbered(const std::string& ring) {
    std::vector<NumberedLine> out;
    RingReader reader(ring);
    for (const std::string& text : reader.Lines()) {
        NumberedLine line{};
        if (ParseLine(text, line.number, line.line))
            out.push_back(std::move(line));
    }
    return out;
}

} // namespace

std::vector<LogLine> RingLines(const std::string& ring) {
    std::vector<LogLine> out;
    for (NumberedLine& line : Numbered(ring))
        out.push_back(std::move(line.line));
    return out;
}

LogMark::LogMark(std::string ring) : m_Ring(std::move(ring)), m_Start(0) {
    for (const NumberedLine& line : Numbered(m_Ring))
        m_Start = std::max<size_t>(m_Start, line.number);
}

std::vector<LogLine> LogMark::Since() const {
    std::vector<LogLine> out;
    for (NumberedLine& line : Numbered(m_Ring)) {
        if (line.number > m_Start)
            out.push_back(std::move(line.line));
    }
    return out;
}

std::vector<std::string> LogMark::TextsSince() const {
    std::vector<std::string> out;
    for (LogLine& line : Since())
        out.push_back(std::move(line.text));
    return out;
}

bool LogMark::Has(const std::string& text) const { return Count(text) > 0; }

size_t LogMark::Count(const std::string& text) const {
    size_t count = 0;
    for (const LogLine& line : Since())
        count += line.text == text;
    return count;
}

std::string LogMark::With(const std::string& part) const {
    std::string out;
    for (const LogLine& line : Since()) {
        if (line.text.find(part) != std::string::npos)
            out += std::string(2 * static_cast<size_t>(line.level), ' ') + line.text + "\n";
    }
    return out;
}

size_t ThreadCount() {
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

size_t BaselineThreadCount() {
    pellix::test::StartAndReapOneThread();
    return ThreadCount();
}

void ExpectGoldenFile(const std::string& text, const fs::path& file) {
    if (const char* update = std::getenv("PELLIX_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        WriteFile(file, text);
        return;
    }
    EXPECT_EQ(text, ReadFile(file)) << "golden file " << file;
}

} // namespace pellix::test::tolvan
