#pragma once
// Fixtures of the Tolvan OS layer tests: the log callback's lines, standard error, the system log
// (this program stands in for syslog), a configuration file and a clock the test drives.

#include "cmn.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::test {

// Installs a log callback that keeps every line; removes it again.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Lines holding the text.
    std::vector<std::string> matching(const std::string& text) const;
    size_t count(const std::string& text) const { return matching(text).size(); }
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear();
    static void Callback(char* line);
};

// Standard error goes to a file while the object lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // What was written so far.
    std::string text();

private:
    std::filesystem::path m_File;
    int m_Saved = -1;
};

// What the layer sent to the system log: (priority, text) of each call.
struct SyslogEntry {
    int priority;
    std::string text;
};
std::vector<SyslogEntry> SyslogEntries();
void ClearSyslog();

// A file that stands for the log daemon's socket while the object lives, so that lines reach the
// system log; removed, the system log counts as unreachable from the next line on, and created
// again, the layer finds it at its next look.
class SystemLogSocket {
public:
    SystemLogSocket();
    ~SystemLogSocket();
    SystemLogSocket(const SystemLogSocket&) = delete;
    SystemLogSocket& operator=(const SystemLogSocket&) = delete;
    void remove();
    void create();

private:
    std::filesystem::path m_Folder;
    std::string m_Path;
};

// A configuration file that PELLIX_SCRYONAPI_CONF names while the object lives.
class ConfigFile {
public:
    explicit ConfigFile(const std::string& text = "");
    ~ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;
    void write(const std::string& text);
    void remove();
    const std::filesystem::path& path() const { return m_Path; }

private:
    std::filesystem::path m_Folder;
    std::filesystem::path m_Path;
};

// A clock whose time moves only when the layer sleeps on it (by the time slept) or when the test
// moves it; every read of the tick may also move it by a step.
class FakeClock {
public:
    explicit FakeClock(unsigned int start = 1000, unsigned int stepPerRead = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    unsigned int now() const { return m_Now.load(); }
    void advance(unsigned int milliseconds) { m_Now += milliseconds; }
    int sleeps() const { return m_Sleeps.load(); }
    // Called on the sleeping thread after each sleep, with the new time.
    void onSleep(std::function<void(unsigned int)> hook) { m_Hook = std::move(hook); }

private:
    static unsigned int Tick(void* self);
    static int Sleep(void* self, int milliseconds);

    CMN_CLOCK m_Clock;
    std::atomic<unsigned int> m_Now;
    const unsigned int m_Step;
    std::atomic<int> m_Sleeps{0};
    std::function<void(unsigned int)> m_Hook;
};

// Logging on, console output as asked, and no callback: the state a library starts in.
void ResetLogSwitches(unsigned long logOnConsole = 0);

} // namespace tolvan::test
