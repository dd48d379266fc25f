#include "OsTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::mutex gLinesLock;
std::vector<std::string> gLines;

std::mutex gSyslogLock;
std::vector<tolvan::test::SyslogEntry> gSyslog;

void KeepSyslog(int priority, const char* format, va_list arguments) {
    char text[4096];
    vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> lock(gSyslogLock);
    gSyslog.push_back({priority, text});
}

} // namespace

// The system log as the layer sees it: these definitions take the place of the C library's in this
// program and in the modules it loads.
extern "C" __attribute__((visibility("default"))) void syslog(int priority, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KeepSyslog(priority, format, arguments);
    va_end(arguments);
}

extern "C" __attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char* format,
                                                                    ...) {
    va_list arguments;
    va_start(arguments, format);
    KeepSyslog(priority, format, arguments);
    va_end(arguments);
}

namespace tolvan::test {

LogCapture::LogCapture() {
    clear();
    cmnSetLogCallback(&LogCapture::Callback);
}

LogCapture::~LogCapture() {
    cmnSetLogCallback(nullptr);
}

void LogCapture::Callback(char* line) {
    std::lock_guard<std::mutex> lock(gLinesLock);
    gLines.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(gLinesLock);
    return gLines;
}

std::vector<std::string> LogCapture::matching(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(gLinesLock);
    gLines.clear();
}

StderrCapture::StderrCapture() {
    char pattern[] = "/tmp/tolvan-stderr-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("cannot make a file for standard error");
    m_File = pattern;
    fflush(stderr);
    m_Saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

StderrCapture::~StderrCapture() {
    fflush(stderr);
    dup2(m_Saved, STDERR_FILENO);
    close(m_Saved);
    std::error_code ignored;
    std::filesystem::remove(m_File, ignored);
}

std::string StderrCapture::text() {
    fflush(stderr);
    std::ifstream in(m_File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<SyslogEntry> SyslogEntries() {
    std::lock_guard<std::mutex> lock(gSyslogLock);
    return gSyslog;
}

void ClearSyslog() {
    std::lock_guard<std::mutex> lock(gSyslogLock);
    gSyslog.clear();
}

SystemLogSocket::SystemLogSocket() {
    char pattern[] = "/tmp/tolvan-log-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot make a folder for the log socket");
    m_Folder = pattern;
    m_Path = (m_Folder / "log").string();
    create();
    cmnSetSystemLogSocket(m_Path.c_str());
}

SystemLogSocket::~SystemLogSocket() {
    cmnSetSystemLogSocket(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
}

void SystemLogSocket::remove() {
    std::error_code ignored;
    std::filesystem::remove(m_Path, ignored);
    cmnSetSystemLogSocket(m_Path.c_str());
}

void SystemLogSocket::create() {
    std::ofstream{m_Path};
}

ConfigFile::ConfigFile(const std::string& text) {
    char pattern[] = "/tmp/tolvan-conf-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot make a folder for the configuration file");
    m_Folder = pattern;
    m_Path = m_Folder / "scryonapi.conf";
    write(text);
    setenv("PELLIX_SCRYONAPI_CONF", m_Path.c_str(), 1);
}

ConfigFile::~ConfigFile() {
    unsetenv("PELLIX_SCRYONAPI_CONF");
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
}

void ConfigFile::write(const std::string& text) {
    std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
    out << text;
}

void ConfigFile::remove() {
    std::error_code ignored;
    std::filesystem::remove(m_Path, ignored);
    cmnSetSystemLogSocket(m_Path.c_str());
}

FakeClock::FakeClock(unsigned int start, unsigned int stepPerRead) : m_Now(start), m_Step(stepPerRead) {
    m_Clock.tickCount = &FakeClock::Tick;
    m_Clock.sleep = &FakeClock::Sleep;
    m_Clock.context = this;
    cmnSetClock(&m_Clock);
}

FakeClock::~FakeClock() {
    cmnSetClock(nullptr);
}

unsigned int FakeClock::Tick(void* self) {
    auto* clock = static_cast<FakeClock*>(self);
    return clock->m_Now.fetch_add(clock->m_Step);
}

int FakeClock::Sleep(void* self, int milliseconds) {
    auto* clock = static_cast<FakeClock*>(self);
    ++clock->m_Sleeps;
    unsigned int now = clock->m_Now += static_cast<unsigned int>(milliseconds);
    if (clock->m_Hook)
        clock->m_Hook(now);
    return 1;
}

void ResetLogSwitches(unsigned long logOnConsole) {
    cmnSetLogCallback(nullptr);
    cmnEnableLog(logOnConsole);
}

} // namespace tolvan::test
