#include "DeviceList.h"

#include "DeviceEngine.h"
#include "cmn.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Serial numbers compare as texts of at most 10 characters; an engine's record may lack its NUL.
bool SameSerial(const char* a, const char* b) { return std::strncmp(a, b, 10) == 0; }

void CopySerial(char (&out)[11], const char* serial) {
    std::memset(out, 0, sizeof out);
    std::strncpy(out, serial, 10);
}

// Log lines made while the list's mutex is held, written once it is released: the log callback
// leads into the application, which the mutex must never be held across.
class PendingLog {
public:
    void Add(_tagLOG_ERROR_CODE kind, int line, std::string text) { m_Lines.push_back({kind, line, std::move(text)}); }
    ~PendingLog() {
        for (const Line& line : m_Lines)
            cmnLog(__FILE__, line.line, line.kind, "%s", line.text.c_str());
    }

private:
    struct Line {
        _tagLOG_ERROR_CODE kind;
        int line;
        std::string text;
    };
    std::vector<Line> m_Lines;
};

std::string Format(const char* format, int index, const char* serial, int type) {
    char text[128];
    std::snprintf(text, sizeof text, format, index, serial, type);
    return text;
}

std::string Format(const char* format, int index) {
    char text[96];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

} // namespace

CDeviceList::Lock::Lock(pthread_mutex_t* mutex) : m_Mutex(mutex) {
    if (m_Mutex != nullptr)
        cmnMutexTake(m_Mutex, -1);
}

CDeviceList::Lock::~Lock() {
    if (m_Mutex != nullptr)
        cmnMutexGive(m_Mutex);
}

CDeviceList::CDeviceList() {
    CMN_LOG(CALL, "CDeviceList::CDeviceList");
    if (cmnMutexCreate(&m_Mutex) != CMN_OK)
        m_Mutex = nullptr;
    ResetDeviceList();
}

CDeviceList::~CDeviceList() {
    if (m_Mutex != nullptr)
        cmnMutexDelete(m_Mutex);
    m_Mutex = nullptr;
    CMN_LOG(RETURN, "CDeviceList::~CDeviceList");
}

void CDeviceList::ResetDeviceList() {
    Lock lock(m_Mutex);
    std::memset(m_Entries, 0, sizeof m_Entries);
    for (DeviceListStruct& entry : m_Entries)
        entry.DeviceType = -1;
    m_Count = 0;
}

bool CDeviceList::InsertDevice(int type, const char* serial) {
    if (m_Count >= kCapacity)
        return false;
    Lock lock(m_Mutex);
    if (m_Count >= kCapacity)
        return false;
    DeviceListStruct& entry = m_Entries[m_Count];
    entry.Connected = 1;
    entry.DeviceType = type;
    CopySerial(entry.DeviceSerialNumber, serial);
    entry.DeviceID = 0;
    entry.InternalDeviceID = 0;
    ++m_Count;
    return true;
}

void CDeviceList::DeleteDevice(int index) {
    PendingLog log;
    Lock lock(m_Mutex);
    if (m_Count == 0 || index < 0 || static_cast<unsigned int>(index) >= m_Count) {
        log.Add(ERROR, __LINE__, "CDeviceList::DeleteDevice failed");
        return;
    }
    for (unsigned int i = static_cast<unsigned int>(index); i + 1 < m_Count; ++i)
        m_Entries[i] = m_Entries[i + 1];
    std::memset(&m_Entries[m_Count - 1], 0, sizeof(DeviceListStruct));
    --m_Count;
}

int CDeviceList::FindSerialNumber(int type, const char* serial) {
    if (serial == nullptr || *serial == '\0')
        return 0;
    Lock lock(m_Mutex);
    for (int i = 0; i < kCapacity; ++i) {
        if (m_Entries[i].DeviceType == type && SameSerial(m_Entries[i].DeviceSerialNumber, serial))
            return i;
    }
    return -1;
}

bool CDeviceList::FindSerialNumber(const char* serial, const SKAPI_USB_DEVICE* records) {
    for (int i = 0; i < kEngineRecords; ++i) {
        if (SameSerial(serial, records[i].SerialNumber))
            return true;
    }
    return false;
}

int CDeviceList::GetDeviceType(const char* serial) {
    Lock lock(m_Mutex);
    for (const DeviceListStruct& entry : m_Entries) {
        if (SameSerial(entry.DeviceSerialNumber, serial))
            return entry.DeviceType;
    }
    return -1;
}

DWORD CDeviceList::GetDeviceID(int type, const char* serial) {
    Lock lock(m_Mutex);
    for (const DeviceListStruct& entry : m_Entries) {
        if (entry.DeviceType == type && SameSerial(entry.DeviceSerialNumber, serial))
            return entry.DeviceID;
    }
    return 0;
}

BOOL CDeviceList::IsConnected(int type, const char* serial) {
    Lock lock(m_Mutex);
    for (const DeviceListStruct& entry : m_Entries) {
        if (entry.DeviceType == type && SameSerial(entry.DeviceSerialNumber, serial))
            return entry.Connected;
    }
    return 0;
}

DWORD CDeviceList::FindNextDeviceID() {
    Lock lock(m_Mutex);
    DWORD highest = 0;
    for (const DeviceListStruct& entry : m_Entries) {
        if (entry.DeviceID > highest)
            highest = entry.DeviceID;
    }
    return highest + 1;
}

bool CDeviceList::StartUpDevice(int type, const char* serial, DWORD internalId, DWORD* id) {
    PendingLog log;
    Lock lock(m_Mutex);
    const int index = FindSerialNumber(type, serial);
    if (index < 0)
        return false;
    const DWORD next = FindNextDeviceID();
    *id = next;
    log.Add(RETURN, __LINE__, Format("## StartUpDevice device %d (SN:%s, type=%d)", index, serial, type));
    m_Entries[index].DeviceID = next;
    m_Entries[index].InternalDeviceID = internalId;
    if (*serial == '\0')
        m_Entries[index].DeviceType = type;
    return true;
}

bool CDeviceList::ShutDownDevice(int type, const char* serial) {
    PendingLog log;
    Lock lock(m_Mutex);
    const int index = FindSerialNumber(type, serial);
    if (index < 0)
        return false;
    log.Add(RETURN, __LINE__, Format("## ShutDownDevice device %d (SN:%s, type=%d)", index, serial, type));
    m_Entries[index].DeviceID = 0;
    return true;
}

int CDeviceList::GetSerialNumberFromDeviceID(DWORD id, DWORD* internalId, int* type, char* serial, int capacity) {
    if (type != nullptr)
        *type = -1;
    if (internalId != nullptr)
        *internalId = 0;
    if (serial != nullptr && capacity > 0)
        *serial = '\0';
    Lock lock(m_Mutex);
    for (int i = 0; i < kCapacity; ++i) {
        const DeviceListStruct& entry = m_Entries[i];
        if (entry.DeviceID != id)
            continue;
        if (type != nullptr)
            *type = entry.DeviceType;
        if (internalId != nullptr)
            *internalId = entry.InternalDeviceID;
        if (serial != nullptr && capacity > 0) {
            const size_t copied = strnlen(entry.DeviceSerialNumber, sizeof entry.DeviceSerialNumber);
            const size_t limit = static_cast<size_t>(capacity);
            std::memcpy(serial, entry.DeviceSerialNumber, copied < limit ? copied : limit);
            if (copied < limit)
                serial[copied] = '\0';
        }
        return i;
    }
    return -1;
}

bool CDeviceList::GetMemDeviceList(DeviceListStruct* list, DWORD capacity, DWORD* count) {
    if (list == nullptr || capacity == 0 || count == nullptr) {
        CMN_LOG(ERROR, "GetMemDeviceList failed");
        return false;
    }
    Lock lock(m_Mutex);
    const DWORD copied = capacity < m_Count ? capacity : m_Count;
    std::memcpy(list, m_Entries, copied * sizeof(DeviceListStruct));
    *count = copied;
    return true;
}

bool CDeviceList::UpdateDeviceList(CDeviceEngine* const* engines) {
    // One array for all engines, cleared once: an engine reporting fewer serials than the one
    // before leaves the later records in place.
    SKAPI_USB_DEVICE records[kEngineRecords];
    std::memset(records, 0, sizeof records);
    // The engines are asked without the mutex: their log lines reach the application's callback,
    // which may resolve a device id on another thread and wait for it. What they answer is applied
    // under the mutex to the entries that are still as they were when asked.
    struct Started {
        char serial[11];
        DWORD id;
        DWORD internalId;
        bool shutDown;
    };
    for (int type = 0; type < ENGINE_COUNT; ++type) {
        CDeviceEngine* engine = engines[type];
        if (engine == nullptr || engine->table.devfunc071 == nullptr)
            continue;
        unsigned int reported = 0;
        engine->table.devfunc071(records, kEngineRecords, &reported);
        // An engine's answers are not trusted: the count and every serial stay within the array.
        if (reported > kEngineRecords)
            reported = kEngineRecords;
        for (SKAPI_USB_DEVICE& record : records)
            record.SerialNumber[sizeof record.SerialNumber - 1] = '\0';

        std::vector<Started> started;
        {
            Lock lock(m_Mutex);
            for (unsigned int i = 0; i < m_Count; ++i) {
                const DeviceListStruct& entry = m_Entries[i];
                if (entry.DeviceType != type || entry.DeviceID == 0)
                    continue;
                Started device{};
                std::memcpy(device.serial, entry.DeviceSerialNumber, sizeof device.serial);
                device.id = entry.DeviceID;
                device.internalId = entry.InternalDeviceID;
                started.push_back(device);
            }
        }
        for (Started& device : started) {
            DWORD state = 5;
            const ENGINE_RESULT result = engine->table.devfunc027 != nullptr
                                             ? engine->table.devfunc027(device.internalId, &state)
                                             : SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
            device.shutDown = result != 0 || state == 0;
        }

        PendingLog log;
        Lock lock(m_Mutex);
        for (unsigned int i = 0; i < m_Count;) {
            DeviceListStruct& entry = m_Entries[i];
            if (entry.DeviceType != type) {
                ++i;
                continue;
            }
            if (entry.DeviceID != 0) {
                for (const Started& device : started) {
                    const bool same = device.id == entry.DeviceID &&
                                      device.internalId == entry.InternalDeviceID &&
                                      SameSerial(device.serial, entry.DeviceSerialNumber);
                    if (device.shutDown && same) {
                        entry.DeviceID = 0;
                        log.Add(RETURN, __LINE__,
                                Format("## UpdateDeviceList resets DeviceID of %d", static_cast<int>(i)));
                        break;
                    }
                }
            }
            if (!FindSerialNumber(entry.DeviceSerialNumber, records)) {
                if (entry.DeviceID != 0) {
                    entry.Connected = 0;
                } else {
                    DeleteDevice(static_cast<int>(i));
                    log.Add(RETURN, __LINE__, Format("## UpdateDeviceList deletes device %d", static_cast<int>(i)));
                    continue;
                }
            }
            ++i;
        }
        for (unsigned int j = 0; j < reported; ++j) {
            const char* serial = records[j].SerialNumber;
            const int index = FindSerialNumber(type, serial);
            if (index == -1) {
                log.Add(RETURN, __LINE__, Format("## UpdateDeviceList insert device %d", static_cast<int>(j)));
                if (!InsertDevice(type, serial))
                    return false;
            } else {
                m_Entries[index].Connected = 1;
            }
        }
    }
    return true;
}
