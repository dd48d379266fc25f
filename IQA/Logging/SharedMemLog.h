#pragma once
// The log ring: fixed-length text records in a block of memory (MemLogBase), placed in a named
// shared-memory segment guarded by a named semaphore (SharedMemLog) so that several processes can
// write it and a later one can dump it.
//
// Block layout, 64-bit little-endian header fields: total size, record size, record count, records
// in use, oldest index, newest index (-1 while empty); then the slots.

#include "Support/QdrString.h"
#include "Support/QdrSync.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MemLogBase {
public:
    static constexpr int64_t HeaderSize = 48;

    MemLogBase() = default;
    virtual ~MemLogBase() = default;
    MemLogBase(const MemLogBase&) = delete;

    // Lays out an empty ring of `count` records of `size` bytes in `block` (`total` bytes).
    void UseNewMemory(void* block, int64_t total, int64_t count, int64_t size);
    // Attaches to a ring already laid out; false, and detached, when its header does not describe
    // a ring that fits in `available` bytes.
    bool UseExistingMemory(void* block, uint64_t available);
    bool UseExistingMemory(void* block) { return UseExistingMemory(block, UINT64_MAX); }
    // A new semaphore is waited for again, whatever became of an earlier one.
    void UseSemaphore(QdrSemaphoreNamed* semaphore) {
        m_pSemaphore = semaphore;
        m_LockLost = m_LockTimedOut = false;
    }

    // False when detached, or when the record was dropped because the ring's lock stayed taken.
    bool Append(const char* text);
    QDR::CString GetFirstRecord();
    QDR::CString GetNextRecord();
    QDR::CString GetLastRecord();
    QDR::CString GetPrevRecord();
    int64_t RecordCount();
    int64_t MaxRecordSize() const { return m_Size; }
    int64_t MaxRecordCount() const { return m_Count; }
    bool Clear();
    // False when the file cannot be written whole or the ring's lock could not be taken.
    bool DumpLog(const char* path);
    MemLogBase& operator=(MemLogBase& other);

    bool IsAttached() const { return m_pHeader != nullptr; }
    // Whether the last operation gave up waiting for the ring's lock.
    bool LockTimedOut() const { return m_LockTimedOut; }

    // Whether the 48 bytes at `header` describe a ring of at least one record of two bytes whose
    // total size is consistent and no more than `available`.
    static bool HeaderIsValid(const void* header, uint64_t available);

protected:
    struct Header {
        int64_t total, recordSize, recordCount, inUse, oldest, newest;
    };
    void Detach();

private:
    class Lock;

    // The bookkeeping, reset to an empty ring when another writer left it out of range.
    void CheckIndices();
    QDR::CString Slot(int64_t index) const;

    Header* m_pHeader = nullptr;
    char* m_pFirstRecord = nullptr;
    int64_t m_Count = 0;
    int64_t m_Size = 0;
    int64_t m_ReadPosition = 0;
    QdrSemaphoreNamed* m_pSemaphore = nullptr;
    // Written by every access, from any thread that logs.
    std::atomic<bool> m_LockLost{false};
    std::atomic<bool> m_LockTimedOut{false};
};

class SharedMemLog : public MemLogBase {
public:
    static constexpr int64_t DefaultRecordCount = 5000;
    static constexpr int64_t DefaultRecordSize = 255;
    // A ring of a geometry the slots cannot hold, or larger than this, takes the default one.
    static constexpr int64_t MaxSegmentBytes = int64_t(64) << 20;

    explicit SharedMemLog(const char* name);
    ~SharedMemLog() override;

    virtual bool OpenForReading();
    virtual bool OpenForWriting(int64_t count, int64_t size);
    bool CreateSharedMemory(int64_t count, int64_t size) { return OpenForWriting(count, size); }
    void Close();
    int64_t GetSharedMemSize();

    const QDR::CString& GetSegmentName() const { return m_SegmentName; }
    const QDR::CString& GetSemaphoreName() const { return m_SemaphoreName; }

private:
    bool OpenSemaphore();
    bool Create(int64_t count, int64_t size);
    // Opens, keeps, rebuilds or creates the segment; the caller holds the ring's lock.
    bool OpenSegment(int64_t count, int64_t size);
    bool Map(int64_t total);

    QDR::CString m_SegmentName;
    QDR::CString m_SemaphoreName;
    int m_Fd = -1;
    void* m_pMapping = nullptr;
    size_t m_MappingSize = 0;
    std::unique_ptr<QdrSemaphoreNamed> m_pSemaphore;
};
