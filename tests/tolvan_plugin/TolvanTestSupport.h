#pragma once
// What the Tolvan plug-in's tests share: the front library's double laid out in a drivers folder,
// its control functions, and the plug-in's log lines with their nesting levels.

#include "StandInControl.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test::tolvan {

enum class FrontLibrary { Full, Partial, None };

// <folder>/drivers with the engines' doubles and, unless None, the front library's double.
void InstallDrivers(const std::filesystem::path& folder, FrontLibrary front = FrontLibrary::Full);

// The double's control functions, resolved from the copy at `path`.
struct StandInControl {
#define STANDIN_CONTROL_MEMBER(name) StandIn_##name##_fn name = nullptr;
    STANDIN_CONTROL_LIST(STANDIN_CONTROL_MEMBER)
#undef STANDIN_CONTROL_MEMBER

    // noLoad: only a copy that is loaded already (by the plug-in) is reached.
    bool Attach(const std::filesystem::path& path, bool noLoad);
    void Detach();
    ~StandInControl() { Detach(); }
    std::string CallText() const;
    // A device-list entry from a text of up to 11 characters (unterminated when it has 11).
    void AddListEntry(const std::string& serial, int32_t type, bool connected = true) const;

    void* handle = nullptr;
};

// One record of a ring: its nesting level and its text.
struct LogLine {
    int level = 0;
    std::string text;
};

std::vector<LogLine> RingLines(const std::string& ring);

// The lines written after its construction.
class LogMark {
public:
    explicit LogMark(std::string ring);
    std::vector<LogLine> Since() const;
    std::vector<std::string> TextsSince() const;
    bool Has(const std::string& text) const;
    size_t Count(const std::string& text) const;
    // Every text since the mark that contains `part`, one per line (for failure messages).
    std::string With(const std::string& part) const;

private:
    std::string m_Ring;
    size_t m_Start;
};

// Threads of this process now.
size_t ThreadCount();
// The threads of this process before a test starts its own: one thread is started and joined
// first, so that helper threads a sanitizer starts with the first thread are counted too.
size_t BaselineThreadCount();

// Compares a text with a golden file; PELLIX_UPDATE_GOLDEN=1 writes the file instead.
void ExpectGoldenFile(const std::string& text, const std::filesystem::path& file);

} // namespace pellix::test::tolvan
