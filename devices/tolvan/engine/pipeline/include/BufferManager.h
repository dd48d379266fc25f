#pragma once
// The memory one scanner's pipeline works in, all of it obtained when the device object is made:
// eight 12 MiB input buffers for native images, the eight-slot ring of MICR waveforms and the one
// slot of printer data. Shared by the scanner's threads; each group has its own mutex and no
// operation holds two of them.

#include "EventLog.h"
#include "UsbDevice.h"
#include "cmn.h"

#include <cstdint>

// One image in the pipeline: a native image in an input buffer or a compressed image on its way
// into the document's image set.
struct _IMG_BUFF_DESC {
    uint32_t index; // input buffer 0 to 7; 0 for a compressed image
    int64_t free;   // 1 while the input buffer is free; 1 for a compressed image
    uint32_t size;  // 0 for a native image, the file length of a compressed image
    uint32_t docId;
    int64_t front;        // 1 front, 0 rear
    uint32_t imageNumber; // 1 or 2: the side's first or second requested image
    uint32_t width;
    uint32_t height;
    unsigned char* buffer;
};

namespace SXEngine {

constexpr int BUFFER_MANAGER_INPUT_BUFFERS = 8;
constexpr int BUFFER_MANAGER_INPUT_SIZE = 12582912;
constexpr int BUFFER_MANAGER_MICR_SLOTS = 8;
constexpr int BUFFER_MANAGER_MICR_SIZE = 65536;
constexpr int BUFFER_MANAGER_PRINTER_SIZE = 262144;

class BufferManager {
public:
    // Throws SkapiException "Null pointer received" for a null log, "Mutex creation failed".
    explicit BufferManager(EventLog* log);
    ~BufferManager();
    BufferManager(const BufferManager&) = delete;
    BufferManager& operator=(const BufferManager&) = delete;

    // Input buffers.
    bool AllocateBuffers(unsigned long lockInMemory);
    bool InitBuffers();
    void ResetImageBuffers();
    int FindFreeImageBuffer(const _IMG_BUFF_DESC* descriptors, int count);
    // The lowest-numbered free buffer, marked taken; null when none is free or none exists.
    _IMG_BUFF_DESC* GetInputBuffer();
    bool FreeInputBuffer(_IMG_BUFF_DESC* descriptor);
    int GetInputBusyBuffersCnt();
    void DeleteAllBuffers();

    // MICR ring, first in first out. A block longer than a slot is refused.
    bool MICRBuffersAdd(unsigned char* data, unsigned int length, unsigned int docId);
    // Copies the oldest block into buffer (room for 65,536 bytes) with its document id and length;
    // false and the outputs untouched when the ring is empty.
    bool MICRBuffersGet(unsigned char* buffer, int* length, unsigned int* docId);
    // The same with the id before the length, as the device's MICR decoding calls it.
    bool MICRBuffersGet(unsigned char* buffer, unsigned int* docId, int* length) {
        return MICRBuffersGet(buffer, length, docId);
    }
    void MICRBuffersReset();
    unsigned int MICRBuffersGetCnt();

    // Printer slot. Length 1 to 262,143.
    bool PrinterBuffersAdd(unsigned char* buffer, int length, _prtdata* record);
    // Hands out a copy of the queued data (valid until the next call) with its length and record;
    // with the slot empty and virtualEndorsement set, 262,144 zero bytes and the last record.
    bool PrinterBuffersGet(unsigned char** bitmap, int* length, _prtdata* record,
                           unsigned long virtualEndorsement);
    void PrinterBuffersReset();

private:
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);
    void take(pthread_mutex_t* mutex);
    void freeBlocks(int upTo, bool unlock);

    EventLog* m_pEventLog;
    int64_t m_MemoryLocked = 0;
    uint32_t m_BusyCount = 0;
    pthread_mutex_t* m_InputMutex = nullptr;
    pthread_mutex_t* m_MicrMutex = nullptr;
    pthread_mutex_t* m_PrinterMutex = nullptr;
    int64_t m_Allocated = 0;
    unsigned char* m_InputBuffers[BUFFER_MANAGER_INPUT_BUFFERS] = {};
    _IMG_BUFF_DESC m_InputDescriptors[BUFFER_MANAGER_INPUT_BUFFERS] = {};
    unsigned char m_MicrSlots[BUFFER_MANAGER_MICR_SLOTS][BUFFER_MANAGER_MICR_SIZE];
    int32_t m_MicrLengths[BUFFER_MANAGER_MICR_SLOTS] = {};
    uint32_t m_MicrDocIds[BUFFER_MANAGER_MICR_SLOTS] = {};
    int32_t m_MicrWriteIndex = 0;
    int32_t m_MicrReadIndex = 0;
    int32_t m_MicrCount = 0;
    unsigned char m_PrinterData[BUFFER_MANAGER_PRINTER_SIZE];
    // What PrinterBuffersGet hands out: the slot may be filled again while this is being sent.
    unsigned char m_PrinterOut[BUFFER_MANAGER_PRINTER_SIZE];
    _prtdata m_PrinterRecord{};
    int32_t m_PrinterLength = 0;
    uint32_t m_PrinterCount = 0;
};

} // namespace SXEngine
