#include "MorrowScanApiWrapper.h"

#include "MorrowPlatform.h"
#include "PluginLogging.h"
#include "Util/stdString.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

namespace {

// The buffer the core writes the serial number and firmware version into.
constexpr size_t kTextParameterSize = 64;

void Release(IScannedImage*& image) {
    if (image != nullptr)
        image->release();
    image = nullptr;
}

} // namespace

CItemSet::~CItemSet() {
    for (IScannedImage*& image : m_Slots)
        Release(image);
}

void CItemSet::put(IScannedImage* image, bool front) {
    if (image == nullptr)
        return;
    int kind;
    switch (image->spp() * image->bps()) {
    case 1: kind = 0; break;
    case 8: kind = 1; break;
    case 24: kind = 2; break;
    default:
        mLog.Log("ERROR: A side of ", image->spp() * image->bps(), " bits per pixel is left out of its item.");
        image->release();
        return;
    }
    IScannedImage*& slot = m_Slots[(front ? 0 : 3) + kind];
    if (slot != nullptr) {
        mLog.Log("ERROR: A second ", front ? "front" : "rear", " side of one kind replaces the first.");
        Release(slot);
    }
    slot = image;
}

std::string CItemSet::GetMICR() const {
    for (int slot = FrontBW; slot <= FrontCL; ++slot)
        if (m_Slots[slot] != nullptr) {
            const char* text = m_Slots[slot]->micr_result();
            return text != nullptr ? text : "";
        }
    return "";
}

std::string CItemSet::GetOCR() const {
    for (int slot = FrontBW; slot <= FrontCL; ++slot)
        if (m_Slots[slot] != nullptr) {
            const char* text = m_Slots[slot]->ocr_result();
            return text != nullptr ? text : "";
        }
    return "";
}

long CMrlMsdSo::load() {
    if (m_Handle != nullptr)
        return 0;
    const std::string path = m_Directory + "/" + morrow::kPluginCoreFile;
    // The loader would wait on a FIFO or a device for ever: only a file is a library.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        printf("dlopen(%s) error %s\r\n", path.c_str(), "not regular file");
        return -1;
    }
    dlerror();
    m_Handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (m_Handle == nullptr) {
        const char* error = dlerror();
        printf("dlopen(%s) error %s\r\n", path.c_str(), error != nullptr ? error : "");
        return -1;
    }
    m_Factory = reinterpret_cast<CreateMsdScanPellixPlugin_fn>(dlsym(m_Handle, morrow::kPluginCoreFactory));
    if (m_Factory == nullptr) {
        const char* error = dlerror();
        printf("dlsym(line:%d) error %s\r\n", __LINE__, error != nullptr ? error : "");
        unload();
        return -1;
    }
    if (auto setLocation = reinterpret_cast<SetLocation_fn>(dlsym(m_Handle, morrow::kPluginCoreSetLocation)))
        setLocation(m_Directory.c_str());
    return 0;
}

void CMrlMsdSo::unload() {
    if (m_Handle != nullptr)
        dlclose(m_Handle);
    m_Handle = nullptr;
    m_Factory = nullptr;
}

MorrowScanApiWrapper::~MorrowScanApiWrapper() {
    // The core object joins its scan thread in release; only then are the sides it left ours alone.
    if (m_Plugin != nullptr)
        m_Plugin->release();
    m_Plugin = nullptr;
    ReleasePending("the binding is destroyed");
    m_MsdCore.reset();
}

bool MorrowScanApiWrapper::LoadOEMApi(std::string dir) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, dir);
    mLog.Log("MorrowScanApiWrapper::LoadOEMApi(", dir, ") start");
    if (m_Plugin != nullptr)
        m_Plugin->release();
    m_Plugin = nullptr;
    ReleasePending("the plug-in core is loaded again");
    m_PoweredUp = false;
    m_MsdCore = std::make_unique<CMrlMsdSo>(dir);
    const long loaded = m_MsdCore->load();
    if (loaded != 0) {
        mLog.Log("ERROR: m_MsdCore->load() error ", loaded);
        return callLog.Return(false);
    }
    IMsdCorePellixPlugin* plugin = nullptr;
    const long created = m_MsdCore->factory()(&plugin);
    if (created != 0 || plugin == nullptr) {
        mLog.Log("ERROR: m_MsdCore->CreateMsdScanPellixPlugin() error ", created);
        if (created == 0)
            mLog.Log("ERROR: The plug-in core answered success without an object.");
        m_MsdCore.reset();
        return callLog.Return(false);
    }
    m_Plugin = plugin;
    mLog.Log("MorrowScanApiWrapper::LoadOEMApi() end");
    return callLog.Return(true);
}

void MorrowScanApiWrapper::SetCallback(Callback callback, void* user) {
    m_Callback = callback;
    m_User = user;
}

bool MorrowScanApiWrapper::PowerUp() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    mLog.Log("MorrowScanApiWrapper::PowerUp() start");
    if (m_Plugin == nullptr) {
        mLog.Log("MorrowScanApiWrapper::PowerUp() end(false)");
        return callLog.Return(false);
    }
    const long result = m_Plugin->powerup();
    if (result != 0) {
        mLog.Log("ERROR: MorrowScannerApiWrapper::PowerUp() error ", result);
        return callLog.Return(false);
    }
    m_PoweredUp = true;
    mLog.Log("MorrowScanApiWrapper::PowerUp() end(true)");
    return callLog.Return(true);
}

bool MorrowScanApiWrapper::PowerDown() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    mLog.Log("MorrowScanApiWrapper::PowerDown() start");
    if (m_Plugin != nullptr)
        m_Plugin->powerdown();
    m_PoweredUp = false;
    mLog.Log("MorrowScanApiWrapper::PowerDown() end");
    return callLog.Return(true);
}

long MorrowScanApiWrapper::BeginFeeding(long batch) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, batch);
    mLog.Log("MorrowScanApiWrapper::BeginFeeding() start");
    if (m_Plugin == nullptr) {
        mLog.Log("MorrowScanApiWrapper::BeginFeeding() end ", long(MSD_NODEVICE));
        return callLog.Return(long(MSD_NODEVICE));
    }
    m_Tickets.push_back(std::make_unique<ScanTicket>(ScanTicket{this, batch}));
    const long result = m_Plugin->start_scan(&scan_thread_global, m_Tickets.back().get());
    // A scan that started has joined every earlier one: only its ticket can still be used.
    if (result == 0)
        m_Tickets.erase(m_Tickets.begin(), m_Tickets.end() - 1);
    mLog.Log("MorrowScanApiWrapper::BeginFeeding() end ", result);
    return callLog.Return(result);
}

void MorrowScanApiWrapper::StopFeeding() {
    mLog.Log("MorrowScanApiWrapper::StopFeeding() start");
    // A front waiting for its pair stays: the document in the track still hands over its rear side,
    // and the scan's end releases what is left.
    if (m_Plugin != nullptr)
        m_Plugin->stop_scan();
    mLog.Log("MorrowScanApiWrapper::StopFeeding() end");
}

long MorrowScanApiWrapper::msdset(long id, long value) {
    if (!m_PoweredUp || m_Plugin == nullptr) {
        mLog.Log("ERROR: Driver parameter ", id, " did not reach the driver: the scanner is not powered up.");
        return MSD_UNKNOWN;
    }
    const long result = m_Plugin->msdparset(id, value, false);
    mLog.Log("msdset(", id, ", ", value, ") = ", result);
    if (result != 0)
        mLog.Log("ERROR: Driver parameter ", id, " did not reach the driver: result ", result, ".");
    return result;
}

long MorrowScanApiWrapper::msdget(long id) {
    if (!m_PoweredUp || m_Plugin == nullptr)
        return MSD_UNKNOWN;
    long value = 0;
    const long result = m_Plugin->msdparget(id, &value, false);
    mLog.Log("msdget(", id, ") = ", value, ", result ", result);
    return result == 0 ? value : 0;
}

std::string MorrowScanApiWrapper::TextParameter(long id) {
    if (m_Plugin == nullptr)
        return "";
    char buffer[kTextParameterSize] = {};
    m_Plugin->msdparget(id, buffer, false);
    // A full buffer has no terminator of its own.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string MorrowScanApiWrapper::GetFirmversion() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    return callLog.Return(TextParameter(324));
}

std::string MorrowScanApiWrapper::GetSerialNumber() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    return callLog.Return(TextParameter(290));
}

bool MorrowScanApiWrapper::LogAPIDriverCall(std::string format, std::string text, ...) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    va_list arguments;
    va_start(arguments, text);
    const std::string expanded = QDR::Util::stdString::typeUnsafe::FormatV(format, arguments);
    va_end(arguments);
    mLog.Log(text + expanded);
    return callLog.Return(true);
}

void MorrowScanApiWrapper::scan_thread_global(IMsdCorePellixPlugin::MSGID message, void* data, void* user) {
    try {
        if (const auto* ticket = static_cast<const ScanTicket*>(user))
            ticket->wrapper->scan_thread(message, data, ticket->batch);
    } catch (...) {
        mLog.Log("ERROR: The scan callback failed.");
    }
}

void MorrowScanApiWrapper::ReleasePending(const char* why) {
    std::vector<IScannedImage*> pending;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        pending.swap(m_ScannedImages);
    }
    for (IScannedImage* image : pending) {
        mLog.Log("ERROR: A side waiting for its pair is released: ", why, ".");
        image->release();
    }
}

void MorrowScanApiWrapper::scan_thread(IMsdCorePellixPlugin::MSGID message, void* data, long batch) {
    mLog.Log("MorrowScannerApiWrapper::scan_thread() start");
    if (message != IMsdCorePellixPlugin::MSGID_SCANNEDIMAGE) {
        mLog.Log("ERROR");
        // A side never pairs across scans.
        ReleasePending("the scan ended before its rear side came");
        if (m_Callback != nullptr)
            m_Callback(1, data, m_User, batch);
        mLog.Log("MorrowScannerApiWrapper::scan_thread() end");
        return;
    }
    auto* image = static_cast<IScannedImage*>(data);
    if (image == nullptr)
        return;
    mLog.Log("MSGID_SCANNEDIMAGE");
    long duplex = 1;
    if (m_Plugin == nullptr || m_Plugin->msdparget(3, &duplex, false) != 0)
        duplex = 1;
    std::unique_ptr<CItemSet> alone, set;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        if (duplex != 1) {
            set = std::make_unique<CItemSet>();
            set->put(image, true);
        } else if (image->side() == 0) {
            // A front while another waits: the waiting one is a document of its own.
            if (!m_ScannedImages.empty()) {
                mLog.Log("ERROR: A front side came before the rear side of the one waiting; that one is an item alone.");
                alone = std::make_unique<CItemSet>();
                for (IScannedImage* pending : m_ScannedImages)
                    alone->put(pending, true);
                m_ScannedImages.clear();
            }
            m_ScannedImages.push_back(image);
        } else {
            set = std::make_unique<CItemSet>();
            for (IScannedImage* pending : m_ScannedImages)
                set->put(pending, true);
            m_ScannedImages.clear();
            set->put(image, false);
        }
    }
    // The callback may wait for the message thread: no lock is held.
    if (alone && m_Callback != nullptr)
        m_Callback(0, alone.release(), m_User, batch);
    if (set && m_Callback != nullptr)
        m_Callback(0, set.release(), m_User, batch);
    mLog.Log("MorrowScannerApiWrapper::scan_thread() end");
}
