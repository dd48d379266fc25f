#include "BufferManager.h"

#include "SkapiException.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace SXEngine {

namespace {

// Addresses appear in the log as their low 32 bits.
unsigned int BufferLow32(const void* address) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address));
}

// The checked allocator guards the blocks' edges.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMappedBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMappedBlocks = false;
#else
constexpr bool kMappedBlocks = true;
#endif
#else
constexpr bool kMappedBlocks = true;
#endif

// The image blocks are zeroed and large; mapped ones get their pages only when a scan fills them.
unsigned char* NewBlock() {
    if (!kMappedBlocks)
        return static_cast<unsigned char*>(cmnMalloc(BUFFER_MANAGER_INPUT_SIZE));
    void* block = mmap(nullptr, BUFFER_MANAGER_INPUT_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<unsigned char*>(block);
}

void DeleteBlock(unsigned char* block) {
    if (kMappedBlocks)
        munmap(block, BUFFER_MANAGER_INPUT_SIZE);
    else
        cmnFree(block);
}

void ZeroBlock(unsigned char* block) {
    if (!kMappedBlocks || madvise(block, BUFFER_MANAGER_INPUT_SIZE, MADV_DONTNEED) != 0)
        memset(block, 0, BUFFER_MANAGER_INPUT_SIZE);
}

} // namespace

BufferManager::BufferManager(EventLog* log) : m_pEventLog(log) {
    if (log == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Null pointer received");
    if (cmnMutexCreate(&m_InputMutex) != CMN_OK || cmnMutexCreate(&m_MicrMutex) != CMN_OK ||
        cmnMutexCreate(&m_PrinterMutex) != CMN_OK) {
        for (pthread_mutex_t* mutex : {m_InputMutex, m_MicrMutex, m_PrinterMutex})
            if (mutex != nullptr)
                cmnMutexDelete(mutex);
        throw SkapiException(__FILE__, __LINE__, ERROR, "Mutex creation failed");
    }
    memset(m_MicrSlots, 0, sizeof m_MicrSlots);
    memset(m_PrinterData, 0, sizeof m_PrinterData);
    memset(m_PrinterOut, 0, sizeof m_PrinterOut);
}

BufferManager::~BufferManager() {
    addEntry(__FILE__, __LINE__, MESS, "~BufferManager enter");
    cmnMutexDelete(m_InputMutex);
    cmnMutexDelete(m_MicrMutex);
    cmnMutexDelete(m_PrinterMutex);
    if (m_Allocated != 0)
        freeBlocks(BUFFER_MANAGER_INPUT_BUFFERS - 1, m_MemoryLocked == 1);
    addEntry(__FILE__, __LINE__, MESS, "~BufferManager exit");
}

long BufferManager::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long result = EventLog::forwardEntry(m_pEventLog, false, file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

void BufferManager::take(pthread_mutex_t* mutex) {
    if (cmnMutexTake(mutex, -1) != CMN_OK)
        addEntry(__FILE__, __LINE__, ERROR, "cmnMutexTake failed");
}

void BufferManager::freeBlocks(int upTo, bool unlock) {
    for (int i = 0; i <= upTo; ++i) {
        if (m_InputBuffers[i] == nullptr)
            continue;
        if (unlock)
            cmnUnlockMemory(m_InputBuffers[i], BUFFER_MANAGER_INPUT_SIZE);
        DeleteBlock(m_InputBuffers[i]);
        m_InputBuffers[i] = nullptr;
        m_InputDescriptors[i].buffer = nullptr;
    }
}

bool BufferManager::AllocateBuffers(unsigned long lockInMemory) {
    addEntry(__FILE__, __LINE__, CALL, "AllocateBuffers(%d)", static_cast<int>(lockInMemory));
    take(m_InputMutex);
    if (m_Allocated != 0) {
        cmnMutexGive(m_InputMutex);
        return true;
    }
    for (int i = 0; i < BUFFER_MANAGER_INPUT_BUFFERS; ++i)
        m_InputDescriptors[i] = _IMG_BUFF_DESC{uint32_t(i), 1, 0, 0, 0, 0, 0, 0, nullptr};
    m_BusyCount = 0;
    for (int i = 0; i < BUFFER_MANAGER_INPUT_BUFFERS; ++i) {
        unsigned char* block = NewBlock();
        if (block == nullptr) {
            addEntry(__FILE__, __LINE__, ERROR, "Buffer Manager: Failed allocating Image buffer %d", i);
            freeBlocks(i - 1, false);
            cmnMutexGive(m_InputMutex);
            return false;
        }
        m_InputBuffers[i] = block;
        addEntry(__FILE__, __LINE__, MESS, "Buffer Manager: Image buffer %d [0x%08x] allocated", i,
                 BufferLow32(block));
        if (lockInMemory != 0) {
            if (cmnLockMemory(block, BUFFER_MANAGER_INPUT_SIZE) == 0) {
                addEntry(__FILE__, __LINE__, ERROR, "Buffer Manager: Failed locking Image buffer %d", i);
                freeBlocks(i, true);
                m_MemoryLocked = 0;
                cmnMutexGive(m_InputMutex);
                return false;
            }
            addEntry(__FILE__, __LINE__, MESS, "Buffer Manager: Image buffer %d locked", i);
            m_MemoryLocked = 1;
        }
        m_InputDescriptors[i].buffer = block;
    }
    m_Allocated = 1;
    cmnMutexGive(m_InputMutex);
    return true;
}

bool BufferManager::InitBuffers() {
    take(m_InputMutex);
    bool allocated = m_Allocated != 0;
    if (allocated) {
        for (_IMG_BUFF_DESC& descriptor : m_InputDescriptors) {
            descriptor.free = 1;
            descriptor.size = 0;
        }
        m_BusyCount = 0;
    }
    cmnMutexGive(m_InputMutex);
    return allocated;
}

void BufferManager::ResetImageBuffers() {
    take(m_InputMutex);
    if (m_Allocated != 0)
        for (unsigned char* block : m_InputBuffers)
            ZeroBlock(block);
    cmnMutexGive(m_InputMutex);
}

int BufferManager::FindFreeImageBuffer(const _IMG_BUFF_DESC* descriptors, int count) {
    if (descriptors == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "Null pointer received");
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if (descriptors[i].free != 0)
            return i;
    return -1;
}

_IMG_BUFF_DESC* BufferManager::GetInputBuffer() {
    take(m_InputMutex);
    _IMG_BUFF_DESC* descriptor = nullptr;
    if (m_Allocated == 0) {
        addEntry(__FILE__, __LINE__, ERROR, "GetInputBuffer : Buffer not Allocated!");
    } else {
        int index = FindFreeImageBuffer(m_InputDescriptors, BUFFER_MANAGER_INPUT_BUFFERS);
        if (index < 0) {
            addEntry(__FILE__, __LINE__, ERROR, "GetInputBuffer : Buffers busy");
        } else {
            descriptor = &m_InputDescriptors[index];
            descriptor->free = 0;
            ++m_BusyCount;
            addEntry(__FILE__, __LINE__, MESS, "GetInputBuffer %d 0x%08x (Busy %d)", index,
                     BufferLow32(descriptor->buffer), static_cast<int>(m_BusyCount));
        }
    }
    cmnMutexGive(m_InputMutex);
    return descriptor;
}

bool BufferManager::FreeInputBuffer(_IMG_BUFF_DESC* descriptor) {
    take(m_InputMutex);
    bool ok = false;
    if (m_Allocated == 0) {
        addEntry(__FILE__, __LINE__, ERROR, "FreeInputBuffer : Not Allocated Buffer!");
    } else if (descriptor == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "FreeInputBuffer : Invalid Buffer (0x%08x)",
                 BufferLow32(descriptor));
    } else if (m_BusyCount == 0) {
        addEntry(__FILE__, __LINE__, ERROR, "FreeInputBuffer : No busy buffers");
    } else {
        --m_BusyCount;
        addEntry(__FILE__, __LINE__, MESS, "FreeInputBuffer %d 0x%08x (Busy %d)",
                 static_cast<int>(descriptor->index), BufferLow32(descriptor->buffer),
                 static_cast<int>(m_BusyCount));
        descriptor->free = 1;
        ok = true;
    }
    cmnMutexGive(m_InputMutex);
    return ok;
}

int BufferManager::GetInputBusyBuffersCnt() {
    take(m_InputMutex);
    int count = static_cast<int>(m_BusyCount);
    cmnMutexGive(m_InputMutex);
    return count;
}

void BufferManager::DeleteAllBuffers() {
    addEntry(__FILE__, __LINE__, CALL, "DeleteAllBuffers()");
    take(m_InputMutex);
    for (_IMG_BUFF_DESC& descriptor : m_InputDescriptors)
        descriptor.free = 1;
    m_BusyCount = 0;
    cmnMutexGive(m_InputMutex);
    addEntry(__FILE__, __LINE__, MESS, "DeleteAllBuffers : All Image buffers deleted");
}

bool BufferManager::MICRBuffersAdd(unsigned char* data, unsigned int length, unsigned int docId) {
    take(m_MicrMutex);
    addEntry(__FILE__, __LINE__, CALL, "MICRBuffersAdd(0x%08x,%d,%u) Cnt=%d", BufferLow32(data),
             static_cast<int>(length), docId, m_MicrCount);
    bool ok = false;
    if (length > unsigned(BUFFER_MANAGER_MICR_SIZE) || (data == nullptr && length != 0)) {
        addEntry(__FILE__, __LINE__, ERROR, "MICRBuffersAdd invalid length %u", length);
    } else if (m_MicrCount >= BUFFER_MANAGER_MICR_SLOTS) {
        addEntry(__FILE__, __LINE__, ERROR, "MICRBuffersAdd Buffer busy");
    } else {
        if (length != 0)
            memcpy(m_MicrSlots[m_MicrWriteIndex], data, length);
        m_MicrLengths[m_MicrWriteIndex] = static_cast<int32_t>(length);
        m_MicrDocIds[m_MicrWriteIndex] = docId;
        ++m_MicrCount;
        m_MicrWriteIndex = (m_MicrWriteIndex + 1) % BUFFER_MANAGER_MICR_SLOTS;
        ok = true;
    }
    cmnMutexGive(m_MicrMutex);
    return ok;
}

bool BufferManager::MICRBuffersGet(unsigned char* buffer, int* length, unsigned int* docId) {
    take(m_MicrMutex);
    addEntry(__FILE__, __LINE__, CALL, "MICRBuffersGet(0x%08x,%d,%u) Cnt=%d", BufferLow32(buffer),
             length != nullptr ? *length : 0, docId != nullptr ? *docId : 0u, m_MicrCount);
    bool ok = false;
    if (buffer == nullptr || docId == nullptr || length == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "Null pointer received");
    } else if (m_MicrCount == 0) {
        addEntry(__FILE__, __LINE__, ERROR, "MICRBuffersGet Buffer empty");
    } else {
        memcpy(buffer, m_MicrSlots[m_MicrReadIndex], size_t(m_MicrLengths[m_MicrReadIndex]));
        *length = m_MicrLengths[m_MicrReadIndex];
        *docId = m_MicrDocIds[m_MicrReadIndex];
        m_MicrReadIndex = (m_MicrReadIndex + 1) % BUFFER_MANAGER_MICR_SLOTS;
        --m_MicrCount;
        ok = true;
    }
    cmnMutexGive(m_MicrMutex);
    return ok;
}

void BufferManager::MICRBuffersReset() {
    take(m_MicrMutex);
    m_MicrWriteIndex = 0;
    m_MicrReadIndex = 0;
    m_MicrCount = 0;
    cmnMutexGive(m_MicrMutex);
}

unsigned int BufferManager::MICRBuffersGetCnt() {
    take(m_MicrMutex);
    auto count = static_cast<unsigned int>(m_MicrCount);
    cmnMutexGive(m_MicrMutex);
    return count;
}

bool BufferManager::PrinterBuffersAdd(unsigned char* buffer, int length, _prtdata* record) {
    take(m_PrinterMutex);
    addEntry(__FILE__, __LINE__, CALL, "PrinterBuffersAdd(0x%08x,%d,0x%08x)", BufferLow32(buffer), length,
             BufferLow32(record));
    bool ok = false;
    if (buffer == nullptr || record == nullptr || length < 1 || length >= BUFFER_MANAGER_PRINTER_SIZE) {
        addEntry(__FILE__, __LINE__, ERROR, "PrinterBuffersAdd invalid params");
    } else if (m_PrinterCount != 0) {
        addEntry(__FILE__, __LINE__, ERROR, "PrinterBuffersAdd busy");
    } else {
        memcpy(m_PrinterData, buffer, size_t(length));
        m_PrinterLength = length;
        m_PrinterRecord = *record;
        m_PrinterCount = 1;
        ok = true;
    }
    cmnMutexGive(m_PrinterMutex);
    return ok;
}

bool BufferManager::PrinterBuffersGet(unsigned char** bitmap, int* length, _prtdata* record,
                                      unsigned long virtualEndorsement) {
    take(m_PrinterMutex);
    addEntry(__FILE__, __LINE__, CALL, "PrinterBuffersGet(0x%08x,0x%08x,0x%08x)", BufferLow32(bitmap),
             BufferLow32(length), BufferLow32(record));
    bool ok = false;
    if (bitmap == nullptr || length == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "PrinterBuffersGet invalid params");
    } else if (m_PrinterCount != 0) {
        memcpy(m_PrinterOut, m_PrinterData, size_t(m_PrinterLength));
        *bitmap = m_PrinterOut;
        *length = m_PrinterLength;
        if (record != nullptr)
            *record = m_PrinterRecord;
        m_PrinterCount = 0;
        ok = true;
    } else if (virtualEndorsement != 0) {
        memset(m_PrinterOut, 0, sizeof m_PrinterOut);
        *bitmap = m_PrinterOut;
        *length = BUFFER_MANAGER_PRINTER_SIZE;
        if (record != nullptr)
            *record = m_PrinterRecord;
        ok = true;
    } else {
        addEntry(__FILE__, __LINE__, ERROR, "PrinterBuffersGet empty");
    }
    cmnMutexGive(m_PrinterMutex);
    return ok;
}

void BufferManager::PrinterBuffersReset() {
    take(m_PrinterMutex);
    m_PrinterLength = 0;
    m_PrinterCount = 0;
    cmnMutexGive(m_PrinterMutex);
}

} // namespace SXEngine
