// The scripted plug-in core: an IMsdCorePellixPlugin that journals every call and plays a scripted
// scan on a thread of its own.

#include "IMsdCorePellixPlugin.h"
#include "ScriptedCoreControl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace std::chrono_literals;

struct Side {
    long side = 0;
    long spp = 1, bps = 1;
    long size = 0;
    std::string label, micr;
};

struct Script {
    long factory = 0, powerup = 0, start = 0;
    std::map<long, long> params;
    std::map<long, std::string> texts;
    long status = 0;
    std::vector<Side> sides;
    std::vector<long> ends{1};
    long stopEnd = 1;
    bool endless = false;
    long intervalMs = 0;
    long endPauseMs = 0;
    long hold = -1;
    // Handed over when the scan is stopped, before its end: the document that was in the track.
    std::vector<Side> stopSides;
    // Driver parameters whose msdparset answers the given code, the value not kept.
    std::map<long, long> refused;
    // The parameter whose msdparset waits for "go" (at most 10 s) before it does anything.
    long gate = -1;
};

std::mutex g_Mutex;
std::condition_variable g_Changed;
Script g_Script;
std::vector<std::string> g_Calls;
bool g_Go = false;
std::atomic<long> g_Live{0}, g_Delivered{0};
std::atomic<int> g_Running{0};

void Journal(std::string line) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Calls.push_back(std::move(line));
}

class ScannedImage final : public IScannedImage {
public:
    explicit ScannedImage(const Side& side) : m_Side(side) {
        m_Bytes.resize(static_cast<size_t>(side.size));
        for (size_t i = 0; i < m_Bytes.size() && !side.label.empty(); ++i)
            m_Bytes[i] = side.label[i % side.label.size()];
        ++g_Live;
        ++g_Delivered;
    }
    const char* img() override { return m_Bytes.data(); }
    long size() override { return static_cast<long>(m_Bytes.size()); }
    long width() override { return 1700; }
    long length() override { return 800; }
    long sync() override { return 1700 * m_Side.spp * m_Side.bps / 8; }
    long xdpi() override { return 200; }
    long ydpi() override { return 200; }
    long spp() override { return m_Side.spp; }
    long bps() override { return m_Side.bps; }
    long rgborder() override { return 0; }
    long side() override { return m_Side.side; }
    int compression() override { return 1; }
    int filetype() override { return 1; }
    const char* ocr_result() override { return ""; }
    const char* micr_result() override { return m_Side.micr.c_str(); }
    void release() override {
        --g_Live;
        delete this;
    }

private:
    ~ScannedImage() = default;
    Side m_Side;
    std::vector<char> m_Bytes;
};

// Ids whose value is the address of a text.
bool IsTextId(long id) { return id == 62 || id == 283 || id == 284 || id == 539; }

class ScriptedCore final : public IMsdCorePellixPlugin {
public:
    long powerup() override {
        Journal("powerup()");
        std::lock_guard<std::mutex> lock(g_Mutex);
        m_Powered = g_Script.powerup == 0;
        return g_Script.powerup;
    }
    long powerdown() override {
        Journal("powerdown()");
        std::lock_guard<std::mutex> control(m_ThreadMutex);
        StopAndJoin();
        m_Powered = false;
        return 0;
    }
    long start_scan(Callback callback, void* user) override {
        Journal("start_scan()");
        if (!m_Powered)
            return MSD_NODEVICE;
        Script script;
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            if (g_Script.start != 0)
                return g_Script.start;
            script = g_Script;
        }
        // The plug-in may power down on its message thread while the application starts the next
        // scan: the scan thread is replaced under one lock.
        std::lock_guard<std::mutex> control(m_ThreadMutex);
        StopAndJoin();
        m_Stop = false;
        ++g_Running;
        m_Thread = std::thread([this, script, callback, user] { Play(script, callback, user); });
        return 0;
    }
    long stop_scan() override {
        Journal("stop_scan()");
        Stop();
        return 0;
    }
    long msdparset(long id, long value, bool raw) override {
        std::string shown = std::to_string(value);
        if (IsTextId(id) && value != 0)
            shown = "\"" + std::string(reinterpret_cast<const char*>(static_cast<intptr_t>(value))) + "\"";
        Journal("msdparset(" + std::to_string(id) + ", " + shown + (raw ? ", raw)" : ")"));
        {
            std::unique_lock<std::mutex> lock(g_Mutex);
            if (!raw && id == g_Script.gate)
                g_Changed.wait_for(lock, 10s, [] { return g_Go; });
        }
        std::lock_guard<std::mutex> lock(m_TagMutex);
        if (!raw && id == 14) {
            m_FeedingOption = value;
            return 0;
        }
        if (!raw && id == 485) {
            m_ImageFormat = value;
            return 0;
        }
        if (!raw && id == 538) {
            m_DebugLogging = value;
            return 0;
        }
        if (!raw && id == 539) {
            m_LogFolder = m_DebugLogging != 0 && value != 0
                              ? std::string(reinterpret_cast<const char*>(static_cast<intptr_t>(value))).substr(0, 255)
                              : "";
            return 0;
        }
        if (!raw && id == 179)
            return 0;
        if (!m_Powered)
            return MSD_NODEVICE;
        std::lock_guard<std::mutex> script(g_Mutex);
        if (auto refused = g_Script.refused.find(id); refused != g_Script.refused.end())
            return refused->second;
        if (!IsTextId(id))
            g_Script.params[id] = value;
        return 0;
    }
    long msdparget(long id, void* out, bool raw) override {
        Journal("msdparget(" + std::to_string(id) + (raw ? ", raw)" : ")"));
        auto* value = static_cast<long*>(out);
        {
            std::lock_guard<std::mutex> lock(m_TagMutex);
            if (!raw && id == 14) {
                *value = m_FeedingOption;
                return 0;
            }
            if (!raw && id == 485) {
                *value = m_ImageFormat;
                return 0;
            }
            if (!raw && id == 538) {
                *value = m_DebugLogging;
                return 0;
            }
            if (!raw && id == 539) {
                std::memcpy(out, m_LogFolder.c_str(), m_LogFolder.size() + 1);
                return 0;
            }
        }
        if (!m_Powered)
            return MSD_NODEVICE;
        std::lock_guard<std::mutex> lock(g_Mutex);
        if (id == 179) {
            *value = g_Script.status;
            return 0;
        }
        if (auto text = g_Script.texts.find(id); text != g_Script.texts.end()) {
            std::memcpy(out, text->second.data(), std::min<size_t>(text->second.size() + 1, 64));
            return 0;
        }
        auto found = g_Script.params.find(id);
        if (found == g_Script.params.end())
            return MSD_BADPARMNO;
        *value = found->second;
        return 0;
    }
    long release() override {
        Journal("release()");
        {
            std::lock_guard<std::mutex> control(m_ThreadMutex);
            StopAndJoin();
        }
        delete this;
        return 0;
    }

private:
    ~ScriptedCore() = default;

    void Stop() {
        std::lock_guard<std::mutex> lock(g_Mutex);
        m_Stop = true;
        g_Changed.notify_all();
    }
    void StopAndJoin() {
        Stop();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // Waits for `ms` or a stop; with `held`, also for "go". True when stopped.
    bool Pause(long ms, bool held) {
        std::unique_lock<std::mutex> lock(g_Mutex);
        if (held)
            g_Changed.wait_for(lock, 30s, [&] { return m_Stop || g_Go; });
        if (ms > 0)
            g_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bool(m_Stop); });
        return m_Stop;
    }
    void Play(Script script, Callback callback, void* user) {
        bool stopped = false;
        long count = 0;
        for (size_t i = 0; !script.sides.empty() && (i < script.sides.size() || script.endless); ++i, ++count) {
            if (Pause(script.intervalMs, count == script.hold)) {
                stopped = true;
                break;
            }
            callback(MSGID_SCANNEDIMAGE, new ScannedImage(script.sides[i % script.sides.size()]), user);
        }
        if (!stopped && script.endPauseMs > 0)
            stopped = Pause(script.endPauseMs, false);
        stopped = stopped || m_Stop;
        if (stopped)
            for (const Side& side : script.stopSides)
                callback(MSGID_SCANNEDIMAGE, new ScannedImage(side), user);
        const std::vector<long> ends = stopped ? std::vector<long>{script.stopEnd} : script.ends;
        for (long code : ends)
            callback(MSGID_SCANEND, reinterpret_cast<void*>(static_cast<intptr_t>(code)), user);
        --g_Running;
    }

    std::atomic<bool> m_Powered{false};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    std::mutex m_ThreadMutex; // held while the scan thread is stopped, joined or replaced
    std::mutex m_TagMutex;
    long m_FeedingOption = 0, m_ImageFormat = 1, m_DebugLogging = 0;
    std::string m_LogFolder;
};

int Command(const std::string& line, char* out, unsigned long size) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::lock_guard<std::mutex> lock(g_Mutex);
    Script& s = g_Script;
    if (word == "reset") {
        s = Script();
        g_Calls.clear();
        g_Go = false;
        g_Delivered = 0;
    } else if (word == "factory") {
        in >> s.factory;
    } else if (word == "powerup") {
        in >> s.powerup;
    } else if (word == "start") {
        in >> s.start;
    } else if (word == "param") {
        long id = 0, value = 0;
        in >> id >> value;
        s.params[id] = value;
    } else if (word == "text") {
        long id = 0;
        in >> id;
        std::string text;
        std::getline(in >> std::ws, text);
        s.texts[id] = text;
    } else if (word == "refuse") {
        long id = 0, code = 0;
        in >> id >> code;
        s.refused[id] = code;
    } else if (word == "status") {
        in >> s.status;
    } else if (word == "side" || word == "stopside") {
        Side side;
        long depth = 1;
        in >> side.side >> depth >> side.size >> side.label >> side.micr;
        side.spp = depth == 24 ? 3 : 1;
        side.bps = depth == 24 ? 8 : depth;
        (word == "side" ? s.sides : s.stopSides).push_back(side);
    } else if (word == "end") {
        s.ends.clear();
        for (long code; in >> code;)
            s.ends.push_back(code);
    } else if (word == "stopend") {
        in >> s.stopEnd;
    } else if (word == "endless") {
        s.endless = true;
    } else if (word == "interval") {
        in >> s.intervalMs;
    } else if (word == "endpause") {
        in >> s.endPauseMs;
    } else if (word == "hold") {
        in >> s.hold;
    } else if (word == "gate") {
        in >> s.gate;
    } else if (word == "go") {
        g_Go = true;
        g_Changed.notify_all();
    } else if (word == "calls") {
        std::string text;
        for (const std::string& call : g_Calls)
            text += call + "\n";
        if (out != nullptr && size > 0) {
            const size_t n = std::min<size_t>(text.size(), size - 1);
            std::memcpy(out, text.data(), n);
            out[n] = '\0';
        }
        return static_cast<int>(text.size());
    } else if (word == "clear") {
        g_Calls.clear();
    } else if (word == "live") {
        return static_cast<int>(g_Live.load());
    } else if (word == "delivered") {
        return static_cast<int>(g_Delivered.load());
    } else if (word == "running") {
        return g_Running.load();
    } else {
        return -1;
    }
    return 0;
}

} // namespace

SCRIPTED_EXPORT long CreateMsdScanPellixPlugin(IMsdCorePellixPlugin** out) {
    Journal("CreateMsdScanPellixPlugin()");
    long code;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        code = g_Script.factory;
    }
    if (code != 0 || out == nullptr)
        return code;
    *out = new ScriptedCore();
    return 0;
}

SCRIPTED_EXPORT void SetLocation(const char* dir) { Journal(std::string("SetLocation(") + (dir ? dir : "") + ")"); }

SCRIPTED_EXPORT int ScriptedCore_Control(const char* command, char* out, unsigned long size) {
    return command != nullptr ? Command(command, out, size) : -1;
}
