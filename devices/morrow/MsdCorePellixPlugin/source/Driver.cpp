// Loading the companions, bringing the driver up and down, and the bridge its USB traffic takes.
// Companions come only from the location or this library's own folder, never from the working
// folder or the loader's search path.

#include "Driver.h"

#include "CoreLog.h"
#include "MorrowLibrary.h"
#include "MorrowPlatform.h"

#include <cstring>
#include <dlfcn.h>

namespace {

constexpr long kNotBound = static_cast<long>(0x80004005UL);

std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path in the 260-byte buffer form: refused (empty) when it would not fit.
std::string Companion(const char* file) {
    const std::string folder = CompanionFolder();
    if (folder.empty())
        return std::string();
    std::string path = folder + "/" + file;
    return path.size() < 260 ? path : std::string();
}

template <typename T>
bool Bind(CDll& dll, T& slot, const char* name, int line, bool required) {
    slot = reinterpret_cast<T>(dll.GetProcAddress(name));
    if (slot == nullptr) {
        const char* error = dlerror();
        msdcore::Print("dlsym(line:%d) error %s\r\n", line, error != nullptr ? error : name);
        return !required;
    }
    return true;
}

} // namespace

std::string CompanionFolder() {
    const std::string location = GetCurrentLocation();
    return !location.empty() ? location : OwnFolder();
}

CDll::~CDll() = default;

void* CDll::GetProcAddress(const char* name) {
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}

long CDll::load() {
    if (m_handle != nullptr)
        return 0;
    const std::string file = path();
    if (file.empty())
        return -1;
    m_handle = morrow::OpenLibrary(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* error = dlerror();
        LoadFailed(file.c_str(), error != nullptr ? error : "");
        return -1;
    }
    return proc();
}

void CDll::LoadFailed(const char*, const char*) {}

void CDll::unload() {
    if (m_handle != nullptr)
        dlclose(m_handle);
    m_handle = nullptr;
}

std::string CMrlMsdSo::path() {
    return Companion(morrow::kDriverFile);
}

void CMrlMsdSo::LoadFailed(const char* file, const char* error) {
    msdcore::Print("dlopen(%s) error %s\r\n", file, error);
}

long CMrlMsdSo::proc() {
    bool ok = Bind(*this, m_MsdInit, "MsdInit", __LINE__, true) &&
              Bind(*this, m_MsdUninit, "MsdUninit", __LINE__, true) &&
              Bind(*this, m_MsdProbeEx, "MsdProbeEx", __LINE__, true) &&
              Bind(*this, m_MsdTerminate, "MsdTerminate", __LINE__, true) &&
              Bind(*this, m_MsdParGetA, "MsdParGetA", __LINE__, true) &&
              Bind(*this, m_MsdParSetA, "MsdParSetA", __LINE__, true) &&
              Bind(*this, m_MsdStartScanA, "MsdStartScanA", __LINE__, true) &&
              Bind(*this, m_MsdReadPage, "MsdReadPage", __LINE__, true) &&
              Bind(*this, m_MsdReleaseImage, "MsdReleaseImage", __LINE__, true) &&
              Bind(*this, m_MsdFlashScannedImage, "MsdFlashScannedImage", __LINE__, true) &&
              Bind(*this, m_MsdStopScan, "MsdStopScan", __LINE__, true) &&
              Bind(*this, m_MsdAbortScan, "MsdAbortScan", __LINE__, true) &&
              Bind(*this, m_MsdParGetChoiceCount, "MsdParGetChoiceCount", __LINE__, true) &&
              Bind(*this, m_MsdParGetChoiceA, "MsdParGetChoiceA", __LINE__, true);
    if (!ok)
        return -1;
    Bind(*this, m_MsdEnableLog, "MsdEnableLog", __LINE__, false);
    Bind(*this, m_MsdSetLogLocation, "MsdSetLogLocation", __LINE__, false);
    const std::string location = GetCurrentLocation();
    if (!location.empty()) {
        auto setLocation = reinterpret_cast<MsdSetLocation_fn>(GetProcAddress("SetLocation"));
        if (setLocation == nullptr) {
            msdcore::Print("GetProcAddress(SetLocation) return NULL\n");
        } else {
            char text[256] = {};
            std::strncpy(text, location.c_str(), sizeof text - 1);
            setLocation(text);
        }
    }
    return 0;
}

#define FORWARD(slot, ...) return slot != nullptr ? slot(__VA_ARGS__) : kNotBound

long CMrlMsdSo::MsdInit(tagINIT_INFORMATION* info) {
    FORWARD(m_MsdInit, info);
}
long CMrlMsdSo::MsdUninit() {
    FORWARD(m_MsdUninit);
}
long CMrlMsdSo::MsdProbeEx(tagPROBE_INFORMATION* info) {
    FORWARD(m_MsdProbeEx, info);
}
long CMrlMsdSo::MsdTerminate() {
    FORWARD(m_MsdTerminate);
}
long CMrlMsdSo::MsdParGet(unsigned int id, void* out) {
    FORWARD(m_MsdParGetA, id, out);
}
long CMrlMsdSo::MsdParGetChoiceCount(unsigned int id, unsigned long* count) {
    FORWARD(m_MsdParGetChoiceCount, id, count);
}
long CMrlMsdSo::MsdParGetChoice(unsigned int id, long index, void* out) {
    FORWARD(m_MsdParGetChoiceA, id, index, out);
}
long CMrlMsdSo::MsdParSet(unsigned int id, long value) {
    FORWARD(m_MsdParSetA, id, value);
}
long CMrlMsdSo::MsdStartScan(const char* a, void* b, void* c) {
    FORWARD(m_MsdStartScanA, a, b, c);
}
long CMrlMsdSo::MsdReadPage(tagMRLIMAGEINFO* record) {
    FORWARD(m_MsdReadPage, record);
}
long CMrlMsdSo::MsdReleaseImage(tagMRLIMAGEINFO* record) {
    FORWARD(m_MsdReleaseImage, record);
}
long CMrlMsdSo::MsdFlashScannedImage() {
    FORWARD(m_MsdFlashScannedImage);
}
long CMrlMsdSo::MsdStopScan() {
    FORWARD(m_MsdStopScan);
}
long CMrlMsdSo::MsdAbortScan() {
    FORWARD(m_MsdAbortScan);
}
long CMrlMsdSo::MsdEnableLog(bool on) {
    FORWARD(m_MsdEnableLog, on);
}
long CMrlMsdSo::MsdSetLogLocation(char* folder) {
    FORWARD(m_MsdSetLogLocation, folder);
}

#undef FORWARD

std::string CMrlUSBSo::path() {
    return Companion(morrow::kUsbTransportFile);
}

long CMrlUSBSo::proc() {
    return Bind(*this, CreateMrlUSB2, "CreateMrlUSB2", __LINE__, true) ? 0 : -1;
}

CPixvoTurboSo::CPixvoTurboSo() {
    if (load() == 0 && Pixvo_initialize != nullptr)
        m_initialized = Pixvo_initialize(PIXVOTURBO_NAME, "2.1", nullptr);
}

CPixvoTurboSo::~CPixvoTurboSo() {
    if (m_initialized && Pixvo_finalize != nullptr)
        Pixvo_finalize();
    unload();
}

void CPixvoTurboSo::LoadFailed(const char*, const char* error) {
    msdcore::Print("dlopen(pixvoturbo) error %s\r\n", error);
}

std::string CPixvoTurboSo::path() {
    return Companion(morrow::kPixvoFramework);
}

long CPixvoTurboSo::proc() {
    const bool ok = Bind(*this, Pixvo_initialize, "Pixvo_initialize", __LINE__, true) &&
                    Bind(*this, Pixvo_finalize, "Pixvo_finalize", __LINE__, true) &&
                    Bind(*this, Pixvo_newImageWithData, "Pixvo_newImageWithData", __LINE__, true) &&
                    Bind(*this, Pixvo_execFilter, "Pixvo_execFilter", __LINE__, true);
    return ok ? 0 : -1;
}

// --- bridge ---

CUsb::~CUsb() {
    if (m_usb != nullptr)
        m_usb->Release();
    m_usb = nullptr;
}

long CUsb::InitSTI(char*) {
    msdcore::Print("InitSTI() start\r\n");
    if (const long result = m_usbso.load(); result != 0) {
        msdcore::Print("m_usbso.load() error %ld\r\n", result);
        return 2;
    }
    if (m_usb != nullptr) {
        m_usb->Release();
        m_usb = nullptr;
    }
    const long created = m_usbso.CreateMrlUSB2 != nullptr ? m_usbso.CreateMrlUSB2(&m_usb) : -1;
    if (created != 0 || m_usb == nullptr) {
        msdcore::Print("m_usbso.CreateMrlUSB() error %ld\r\n", created);
        m_usb = nullptr;
        return 2;
    }
    char model[] = "MR-T4";
    if (const long result = m_usb->init(model); result != 0) {
        msdcore::Print("m_usb->init() error %ld\r\n", result);
        return 2;
    }
    msdcore::Print("InitSTI() end\r\n");
    return 0;
}

long CUsb::UninitSTI() {
    msdcore::Print("UninitSTI() start\r\n");
    if (m_usb != nullptr)
        m_usb->Release();
    m_usb = nullptr;
    m_usbso.unload();
    return 0;
}

long CUsb::Lock(unsigned long) {
    return 0;
}

long CUsb::Unlock() {
    return 0;
}

long CUsb::SendCustom(void*, int, int, void*, int) {
    msdcore::Print("SendCustom()\r\n");
    return 0;
}

long CUsb::ExecWrite(void* cdb, void* data, unsigned long length) {
    if (m_usb == nullptr)
        return 1;
    if (cdb == nullptr)
        return kNotBound;
    char* block = static_cast<char*>(cdb);
    return m_usb->exec_write(block, long(cdb_size(uint8_t(block[0]))), static_cast<char*>(data), long(length));
}

long CUsb::ExecRead(void* cdb, void* data, unsigned long length) {
    if (m_usb == nullptr)
        return 1;
    if (cdb == nullptr) {
        if (data != nullptr)
            std::memset(data, 0, length < 8 ? length : 8);
        return 0;
    }
    char* block = static_cast<char*>(cdb);
    return m_usb->exec_read(block, long(cdb_size(uint8_t(block[0]))), static_cast<char*>(data), long(length));
}

long CUsb::ExecNone(void* cdb, unsigned int cdbLength) {
    if (m_usb == nullptr)
        return 1;
    return m_usb->exec_none(static_cast<char*>(cdb), long(cdbLength));
}

long CUsb::GetSenseData(unsigned char*, unsigned long) {
    return 0;
}

// --- driver owner ---

CMsdCore::~CMsdCore() {
    uninit();
}

long CMsdCore::init() {
    std::unique_lock<std::shared_mutex> lock(m_dllLock);
    msdcore::Print("CMsdCore::init() start\r\n");
    if (m_sti.InitSTI(nullptr) != 0)
        return 2;
    delete m_dll;
    m_dll = new CMrlMsdSo;
    if (const long result = m_dll->load(); result != 0) {
        msdcore::Print("m_dll->load() error %ld\r\n", result);
        return -1;
    }
    if (const long result = m_dll->MsdInit(nullptr); result != 0) {
        msdcore::Print("m_dll->MsdInit() error %ld\r\n", result);
        return result;
    }
    m_initialized = true;
    tagPROBE_INFORMATION info{sizeof(tagPROBE_INFORMATION), "MR-T4", &m_sti, 0, 0};
    if (const long result = m_dll->MsdProbeEx(&info); result != 0) {
        msdcore::Print("m_dll->MsdProbeEx() error %s\r\n", msd_error(result));
        if (result == 36)
            for (int i = 0; i < 5; ++i)
                msdcore::Print("Did you do sudo?\r\n");
        return result;
    }
    m_probed = true;
    msdcore::Print("CMsdCore::init() end\r\n");
    return 0;
}

long CMsdCore::uninit() {
    std::unique_lock<std::shared_mutex> lock(m_dllLock);
    if (m_dll != nullptr) {
        if (m_probed)
            m_dll->MsdTerminate();
        if (m_initialized)
            m_dll->MsdUninit();
        m_probed = m_initialized = false;
        delete m_dll;
        m_dll = nullptr;
    }
    m_sti.UninitSTI();
    return 0;
}

long CMsdCore::connect_check() {
    // Alone against every driver call: a parameter read on another thread reaches the transport
    // object that a reconnect replaces.
    std::unique_lock<std::shared_mutex> lock(m_dllLock);
    if (m_sti.HasTransport()) {
        unsigned char tur[12] = {};
        if (m_sti.ExecNone(tur, 6) == 0)
            return 0;
        unsigned char rs[12] = {0x03, 0, 0, 0, 14, 0};
        unsigned char sense[14] = {};
        if (m_sti.ExecRead(rs, sense, sizeof sense) == 0 && (sense[12] != 0 || sense[13] != 0))
            return 0;
    }
    msdcore::Print("reconnect scannter\r\n  ");
    m_sti.UninitSTI();
    if (const long result = m_sti.InitSTI(nullptr); result != 0)
        return result;
    unsigned char tur[12] = {};
    m_sti.ExecNone(tur, 6);
    return 0;
}

bool CMsdCore::HasTransport() const {
    std::shared_lock<std::shared_mutex> lock(m_dllLock);
    return m_sti.HasTransport();
}

#define FORWARD(operation, ...)                                                                              \
    std::shared_lock<std::shared_mutex> lock(m_dllLock);                                                     \
    return m_dll != nullptr ? m_dll->operation(__VA_ARGS__) : kNotBound

long CMsdCore::MsdProbeEx(tagPROBE_INFORMATION* info) {
    FORWARD(MsdProbeEx, info);
}
long CMsdCore::MsdTerminate() {
    FORWARD(MsdTerminate);
}
long CMsdCore::MsdParGet(unsigned int id, void* out) {
    FORWARD(MsdParGet, id, out);
}
long CMsdCore::MsdParGetChoiceCount(unsigned int id, unsigned long* count) {
    FORWARD(MsdParGetChoiceCount, id, count);
}
long CMsdCore::MsdParGetChoice(unsigned int id, long index, void* out) {
    FORWARD(MsdParGetChoice, id, index, out);
}
long CMsdCore::MsdParSet(unsigned int id, long value) {
    FORWARD(MsdParSet, id, value);
}
long CMsdCore::MsdStartScan(const char* a, void* b, void* c) {
    FORWARD(MsdStartScan, a, b, c);
}
long CMsdCore::MsdReadPage(tagMRLIMAGEINFO* record) {
    FORWARD(MsdReadPage, record);
}
long CMsdCore::MsdReleaseImage(tagMRLIMAGEINFO* record) {
    FORWARD(MsdReleaseImage, record);
}
long CMsdCore::MsdFlashScannedImage() {
    FORWARD(MsdFlashScannedImage);
}
long CMsdCore::MsdStopScan() {
    FORWARD(MsdStopScan);
}
long CMsdCore::MsdAbortScan() {
    FORWARD(MsdAbortScan);
}

#undef FORWARD

void CMsdCore::log(bool on) {
    std::shared_lock<std::shared_mutex> lock(m_dllLock);
    if (m_dll != nullptr)
        m_dll->MsdEnableLog(on);
}
void CMsdCore::log(char* folder) {
    std::shared_lock<std::shared_mutex> lock(m_dllLock);
    if (m_dll != nullptr)
        m_dll->MsdSetLogLocation(folder);
}
