// The plug-in core object: option tags, power, parameters, and the scan thread that turns every
// page the driver reads into an image file through the pipeline.

#include "Plugin.h"

#include "CoreLog.h"
#include "PageRoute.h"
#include "CheckedFile.h"
#include "MorrowPlatform.h"
#include "Pixvo/Pixvo.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int __real___cxa_atexit(void (*function)(void*), void* argument, void* module);
extern "C" void* __dso_handle;

namespace {

// How long powerdown, release and the next start_scan wait for a scan thread to end.
constexpr auto kJoinBound = std::chrono::seconds(30);
constexpr long kPaperPollMs = 50;

// The process's end (an application that leaves while feeding) stops the scan thread at its next
// step, after the step in progress (within a bound), before the objects of the companions it calls
// (the scanner driver, the transport, the pipeline) go. Exit handlers run last registered first,
// and the companions are loaded and make objects after this module: the hold is registered again
// (with the C library itself, this module's own registrations being kept) at each of the first
// scan steps.
std::atomic<bool> g_HoldingTheScans{false};
std::atomic<int> g_ScanStepsInProgress{0};
std::atomic<int> g_ScanHoldsRegistered{0};
constexpr int kHoldsToRegister = 64;
constexpr auto kStepDrainBound = std::chrono::seconds(3);

void HoldTheScans(void*) {
    g_HoldingTheScans.store(true);
    const auto until = std::chrono::steady_clock::now() + kStepDrainBound;
    while (g_ScanStepsInProgress.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// One step of the scan thread into its companions, for its length.
class ScanStep {
public:
    ScanStep() {
        if (g_ScanHoldsRegistered.load() < kHoldsToRegister && g_ScanHoldsRegistered.fetch_add(1) < kHoldsToRegister)
            __real___cxa_atexit(HoldTheScans, nullptr, &__dso_handle);
        ++g_ScanStepsInProgress;
        if (g_HoldingTheScans.load()) {
            --g_ScanStepsInProgress;
            for (;;) // the process is ending: this thread stays here until it is gone
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    ~ScanStep() { --g_ScanStepsInProgress; }
    ScanStep(const ScanStep&) = delete;
    ScanStep& operator=(const ScanStep&) = delete;
};

class CFeedingOption final : public CLongTag {
public:
    CFeedingOption(CMsdCorePellixPlugin* owner) : CLongTag(14, owner, 0) {}
};

class CImageFormat final : public CLongTag {
public:
    CImageFormat(CMsdCorePellixPlugin* owner) : CLongTag(485, owner, 1) {}
};

class CDebugLogging final : public CLongTag {
public:
    CDebugLogging(CMsdCorePellixPlugin* owner) : CLongTag(538, owner, 0) {}
    long set(long value) override {
        m_value = value;
        m_owner->log(value != 0);
        return 0;
    }
};

class CDebugLoggingDirectoryA final : public CAsciiTag {
public:
    CDebugLoggingDirectoryA(CMsdCorePellixPlugin* owner) : CAsciiTag(539, owner) {}
    long set(long value) override {
        const char* text = reinterpret_cast<const char*>(value);
        char copy[256] = {};
        const bool keep = text != nullptr && m_owner->TagValue(538) != 0;
        {
            std::lock_guard<std::mutex> lock(m_textLock);
            std::memset(m_text, 0, sizeof m_text);
            if (keep)
                std::memcpy(m_text, text, strnlen(text, sizeof m_text - 1));
            std::memcpy(copy, m_text, sizeof copy);
        }
        if (keep)
            m_owner->log(copy);
        return 0;
    }
    long get(void* out) override {
        if (out == nullptr)
            return 5;
        std::lock_guard<std::mutex> lock(m_textLock);
        std::memcpy(out, m_text, std::strlen(m_text) + 1);
        return 0;
    }
};

class CScannerStatus final : public CLongTag {
public:
    CScannerStatus(CMsdCorePellixPlugin* owner) : CLongTag(179, owner, 0) {}
    long set(long) override { return 0; }
    long get(void* out) override { return m_owner->ScannerStatus(out); }
    long get() override { return 0; }
};

// The whole page file, read through no link; empty when it cannot be read.
std::string ReadWhole(const std::string& path) {
    std::string bytes;
    if (brm::RefusalOf(path.c_str()) != nullptr ||
        brm::ReadRegularFile(path.c_str(), morrow::kMaxImageBytes, bytes) != brm::FileState::Opened)
        bytes.clear();
    return bytes;
}

long ParLong(CMsdCore& core, long id) {
    long value = 0;
    return core.MsdParGet(unsigned(id), &value) == 0 ? value : 0;
}

} // namespace

long CLongTag::get(void* out) {
    if (out == nullptr)
        return 5;
    *static_cast<long*>(out) = m_value;
    return 0;
}

CMsdCorePellixPlugin::CMsdCorePellixPlugin() {
    m_tags[14] = std::make_unique<CFeedingOption>(this);
    m_tags[485] = std::make_unique<CImageFormat>(this);
    m_tags[538] = std::make_unique<CDebugLogging>(this);
    m_tags[539] = std::make_unique<CDebugLoggingDirectoryA>(this);
    m_tags[179] = std::make_unique<CScannerStatus>(this);
}

CMsdCorePellixPlugin::~CMsdCorePellixPlugin() {
    m_tags.clear();
    m_core.reset();
    if (!m_pageFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_pageFolder, ignored);
    }
}

long CMsdCorePellixPlugin::TagValue(long id) {
    auto it = m_tags.find(id);
    return it != m_tags.end() ? it->second->get() : 0;
}

std::shared_ptr<CMsdCore> CMsdCorePellixPlugin::CurrentCore() {
    std::lock_guard<std::mutex> lock(m_coreLock);
    return m_core;
}

void CMsdCorePellixPlugin::log(bool on) {
    const std::shared_ptr<CMsdCore> core = CurrentCore();
    if (core)
        core->log(on);
}

void CMsdCorePellixPlugin::log(char* folder) {
    const std::shared_ptr<CMsdCore> core = CurrentCore();
    if (core)
        core->log(folder);
}

long CMsdCorePellixPlugin::powerup() {
    try {
        std::lock_guard<std::mutex> control(m_controlLock);
        if (!StopAndJoin())
            return 1002;
        std::shared_ptr<CMsdCore> previous;
        auto core = std::make_shared<CMsdCore>();
        {
            std::lock_guard<std::mutex> lock(m_coreLock);
            previous = std::move(m_core);
        }
        // Shut down here, after any call still inside it, and not whenever its last holder lets go:
        // the driver is one per process, and a late shutdown would take down the one brought up next.
        if (previous)
            previous->uninit();
        previous.reset();
        const long result = core->init();
        std::lock_guard<std::mutex> lock(m_coreLock);
        m_core = std::move(core);
        return result;
    } catch (...) {
        WriteErrorLog(const_cast<char*>("powerup failed"));
        return 1000;
    }
}

long CMsdCorePellixPlugin::powerdown() {
    try {
        std::lock_guard<std::mutex> control(m_controlLock);
        if (!StopAndJoin())
            return 0; // the scan thread keeps its own reference to the driver owner
        std::shared_ptr<CMsdCore> core;
        {
            std::lock_guard<std::mutex> lock(m_coreLock);
            core = std::move(m_core);
        }
        if (core)
            core->uninit();
    } catch (...) {
        WriteErrorLog(const_cast<char*>("powerdown failed"));
    }
    return 0;
}

bool CMsdCorePellixPlugin::StopAndJoin() {
    if (!m_threadRunning)
        return true;
    m_stop = true;
    const std::shared_ptr<CMsdCore> core = CurrentCore();
    if (core)
        core->MsdStopScan();
    std::unique_lock<std::mutex> lock(m_endLock);
    if (!m_ended.wait_for(lock, kJoinBound, [this] { return m_threadEnded; })) {
        lock.unlock();
        msdcore::Print("ERROR: the scan thread did not end\r\n");
        WriteErrorLog(const_cast<char*>("the scan thread did not end"));
        return false;
    }
    lock.unlock();
    m_thread.join();
    m_threadRunning = false;
    return true;
}

long CMsdCorePellixPlugin::start_scan(Callback callback, void* user) {
    try {
        std::lock_guard<std::mutex> control(m_controlLock);
        if (!StopAndJoin())
            return 1002;
        // Taken under the control lock: a power-down that ran meanwhile leaves no driver to scan with.
        const std::shared_ptr<CMsdCore> core = CurrentCore();
        if (!core)
            return 2;
        if (const long result = core->connect_check(); result != 0)
            return result;
        m_stop = false;
        m_callback = callback;
        m_user = user;
        m_scanCore = core.get();
        {
            std::lock_guard<std::mutex> lock(m_endLock);
            m_threadEnded = false;
        }
        try {
            m_thread = std::thread([this, core] {
                ScanBody();
                (void)core; // the driver owner stays alive until the thread ends
            });
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_endLock);
            m_threadEnded = true;
            msdcore::Print("ERROR: the scan thread cannot be started\r\n");
            return 1000;
        }
        m_threadRunning = true;
        return 0;
    } catch (...) {
        WriteErrorLog(const_cast<char*>("start_scan failed"));
        return 1000;
    }
}

long CMsdCorePellixPlugin::stop_scan() {
    m_stop = true;
    const std::shared_ptr<CMsdCore> core = CurrentCore();
    if (core)
        core->MsdStopScan();
    return 0;
}

long CMsdCorePellixPlugin::msdparset(long id, long value, bool raw) {
    try {
        if (!raw) {
            auto it = m_tags.find(id);
            if (it != m_tags.end())
                return it->second->set(value);
        }
        const std::shared_ptr<CMsdCore> core = CurrentCore();
        return core ? core->MsdParSet(unsigned(id), value) : 2;
    } catch (...) {
        return 1000;
    }
}

long CMsdCorePellixPlugin::msdparget(long id, void* out, bool raw) {
    try {
        if (!raw) {
            auto it = m_tags.find(id);
            if (it != m_tags.end())
                return it->second->get(out);
        }
        const std::shared_ptr<CMsdCore> core = CurrentCore();
        if (!core)
            return 2;
        return core->MsdParGet(unsigned(id), out);
    } catch (...) {
        return 1000;
    }
}

long CMsdCorePellixPlugin::ScannerStatus(void* out) {
    const std::shared_ptr<CMsdCore> core = CurrentCore();
    if (!core || !core->HasTransport())
        return 2; // MSD_NODEVICE
    return msdparget(179, out, true);
}

long CMsdCorePellixPlugin::release() {
    try {
        std::lock_guard<std::mutex> control(m_controlLock);
        if (!StopAndJoin())
            return 0; // left in place: its scan thread still runs
    } catch (...) {
        return 0;
    }
    delete this;
    return 0;
}

// --- scan thread ---

void CMsdCorePellixPlugin::ScanBody() {
    long code = 1000;
    try {
        WriteLog_init_scan();
        code = TagValue(14) == 2 ? AutoStartScan() : NormalScan();
    } catch (...) {
        msdcore::Print("ERROR: the scan ended by an exception\r\n");
        code = 1000;
    }
    try {
        ScanStep step;
        if (m_callback != nullptr)
            m_callback(MSGID_SCANEND, reinterpret_cast<void*>(code), m_user);
    } catch (...) {
        msdcore::Print("ERROR: the scan's end callback failed\r\n");
    }
    std::lock_guard<std::mutex> lock(m_endLock);
    m_threadEnded = true;
    m_ended.notify_all();
}

long CMsdCorePellixPlugin::NormalScan() {
    msdcore::Print("scan(normal) start\r\n");
    long count = 0;
    const long code = BatchScan(&count);
    if (!(code == 27 && count == 0)) {
        ScanStep step;
        m_scanCore->MsdFlashScannedImage();
    }
    return code;
}

long CMsdCorePellixPlugin::PaperCheck() {
    while (!m_stop) {
        ScanStep step;
        const long answer = m_scanCore->MsdParGet(198, nullptr);
        if (answer != 6 && answer != 1)
            return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(morrow::ScaledMs(kPaperPollMs)));
    }
    return 1;
}

long CMsdCorePellixPlugin::AutoStartScan() {
    msdcore::Print("scan(autostart) start\r\n");
    const long most = ParLong(*m_scanCore, 172);
    msdcore::Print("max documents is %ld\r\n", most);
    long total = 0, end = 0;
    while (!m_stop) {
        long count = 0;
        if (const long paper = PaperCheck(); paper != 0) {
            end = paper;
            break;
        }
        const long result = BatchScan(&count);
        if (result == 27 && count == 0) {
            end = 27;
            break;
        }
        {
            ScanStep step;
            m_scanCore->MsdFlashScannedImage();
        }
        if (result == 0 || result == 1 || result == 6) {
            msdcore::Print("batchscan() finished.\r\n");
            total += count;
            msdcore::Print("scanned documents are %ld\r\n", total);
            if (most > 0 && total >= most) {
                msdcore::Print("documents(%ld)>=max_documents(%ld)\r\n", total, most);
                end = result; // the batch's own end: 0 would reach the plug-in as a fault
                break;
            }
            continue;
        }
        end = result;
        break;
    }
    return end;
}

long CMsdCorePellixPlugin::BatchScan(long* count) {
    CMsdCore& driver = *m_scanCore;
    std::optional<ScanStep> step(std::in_place);
    msdcore::Print("batchscan start\r\n");
    long value = 0;
    const bool micr = driver.MsdParGet(131, &value) == 0 && value != 0;
    ParLong(driver, 188);
    value = 0;
    const bool duplex = driver.MsdParGet(3, &value) == 0 && value == 1;
    CPixvoTurboSo pixvo;
    if (const long start = driver.MsdStartScan(nullptr, nullptr, nullptr); start != 0) {
        msdcore::Print("MsdStartScan() error %s\r\n", msd_error(start));
        return start; // the scan reports it once, at its end
    }
    if (m_stop)
        driver.MsdStopScan();
    tagMRLIMAGEINFO record{};
    record.dwSize = sizeof record;
    long page = 0;
    for (;;) {
        step.reset();
        step.emplace();
        if (m_stop)
            driver.MsdStopScan();
        msdcore::Print("MsdReadPage() start\r\n");
        if (const long result = driver.MsdReadPage(&record); result != 0) {
            msdcore::Print("MsdReadpage() error %s\r\n", msd_error(result));
            msdcore::Print("batchscan end\r\n");
            return result;
        }
        msdcore::Print("MsdReadPage() end\r\n");
        IScannedImage* image = Convert(pixvo, record, micr);
        try {
            if (m_callback != nullptr)
                m_callback(MSGID_SCANNEDIMAGE, image, m_user);
            else
                image->release();
        } catch (...) {
            msdcore::Print("ERROR: the image callback failed\r\n");
        }
        if (!duplex || page % 2 == 1)
            ++*count;
        ++page;
    }
}

std::string CMsdCorePellixPlugin::NextPagePath(const char* extension) {
    if (m_pageFolder.empty()) {
        std::string pattern = morrow::PageTempParent() + "/msdcore-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr)
            return std::string();
        m_pageFolder = buffer.data();
    }
    return m_pageFolder + "/MR-T4-" + std::to_string(++m_pageNumber) + "." + extension;
}

IScannedImage* CMsdCorePellixPlugin::Convert(CPixvoTurboSo& pixvo, tagMRLIMAGEINFO& record, bool micr) {
    CMsdCore& driver = *m_scanCore;
    // A page that is lost still makes a side, without an image: its item keeps the side's place and
    // its code line.
    auto side = std::make_unique<CScannedImage>();
    side->m_side = ParLong(driver, 353);
    if (micr) {
        char text[1024] = {};
        if (driver.MsdParGet(133, text) == 0)
            side->m_micr.assign(text, strnlen(text, sizeof text - 1));
    }
    side->m_info = record;
    side->m_info.lpImage = nullptr;
    const std::string path = File(pixvo, record);
    driver.MsdReleaseImage(&record);
    if (path.empty())
        return side.release();
    const long depth = msdcore::Depth(record);
    side->m_bytes = ReadWhole(path);
    ::unlink(path.c_str());
    if (side->m_bytes.empty()) {
        msdcore::Print("ERROR: the page file could not be read back\r\n");
        WriteErrorLog(const_cast<char*>("the page file %s could not be read back"), path.c_str());
    } else if (depth == 1 || depth == 8 || depth == 24) {
        side->m_compression = side->m_filetype = 1;
    }
    return side.release();
}

std::string CMsdCorePellixPlugin::File(CPixvoTurboSo& pixvo, const tagMRLIMAGEINFO& record) {
    const std::string text = msdcore::PageDescription(record);
    const char* description = text.c_str();
    Pixvo_Image* image =
        pixvo.Pixvo_newImageWithData != nullptr ? pixvo.Pixvo_newImageWithData(record.lpImage, description) : nullptr;
    if (image == nullptr) {
        msdcore::Print("ERROR: the pipeline refused the page %s\r\n", description);
        WriteErrorLog(const_cast<char*>("the pipeline refused the page %s"), description);
        return std::string();
    }
    long format = 0;
    if (msdparget(485, &format, false) != 0)
        format = 0;
    msdcore::Print("image_format is %ld\r\n", format);
    const long depth = msdcore::Depth(record);
    const std::string path = NextPagePath(msdcore::Extension(depth, format));
    msdcore::Print("TMPFILE:%s\r\n", path.c_str());
    const std::string request = msdcore::FilingRequest(path);
    const bool filed = !path.empty() && pixvo.Pixvo_execFilter != nullptr &&
                       pixvo.Pixvo_execFilter(&image, request.c_str(), nullptr, 0);
    if (image != nullptr)
        image->release();
    if (!filed) {
        if (!path.empty())
            ::unlink(path.c_str());
        msdcore::Print("ERROR: the page was not filed\r\n");
        WriteErrorLog(const_cast<char*>("the page was not filed to %s"), path.c_str());
        return std::string();
    }
    return path;
}
