#pragma once
// A log kept as a ring of fixed-length records in a block of memory that the logger is handed.
// The layout below is shared with every other process that opens the same ring.

#include "Util/ByteBuffer.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <ios>

namespace QDR::Logging {

#pragma pack(push, 1)
// Header of one record; the text area of recordLength bytes follows it.
struct recordHeader {
    int64_t timePoint;     // microseconds since 1970-01-01 UTC; 0 marks an empty slot
    uint32_t recordNumber; // from the system-wide record counter
    uint64_t threadId;     // the writing thread's POSIX handle
    uint16_t indentLevel;  // call-nesting level of the writing thread
    uint8_t reserved[2];   // never written
};

// Header of the ring, at the start of the memory the logger is handed.
struct ringHeader {
    uint32_t version;           // 2
    uint32_t recordLength;      // bytes of text per record
    uint32_t recordCount;       // 1000..1000000
    uint32_t firstRecordOffset; // 32
    uint32_t currentRecordIndex;
    uint32_t nextRecordToDisk; // 0xFFFFFFFF = none
    uint32_t laidOutWord;
    uint8_t encryptedFlag;
    uint8_t reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(recordHeader) == 24);
static_assert(sizeof(ringHeader) == 32);

// One record copied out of the ring.
struct EntryData {
    int64_t timePoint = 0;
    uint32_t recordNumber = 0;
    uint64_t threadId = 0;
    uint16_t indentLevel = 0;
    std::string text;
};

// True when `size` bytes at `ring` hold a laid-out ring (version 2, records at 32, count
// 1000..1000000, positions inside the ring) that fits in those bytes.
bool RingHeaderIsValid(const uint8_t* ring, size_t size);

// Lock word shared by every user of a ring: writers in bits 0-15, readers in 16-30, the exclusive
// holder in bit 31. Every wait is bounded: a share that blocks longer than the limit is taken to be
// left over by a process that died, and is removed, so no logging call hangs on a dead process.
class RingLock {
public:
    static constexpr uint32_t WriterMask = 0x0000FFFF;
    static constexpr uint32_t ReaderUnit = 0x00010000;
    static constexpr uint32_t ReaderMask = 0x7FFF0000;
    static constexpr uint32_t AllBit = 0x80000000;

    // Upper bound of one wait for the lock word, in milliseconds (default 1000; tests shorten it).
    static void SetWaitLimitMs(uint32_t ms);
    static uint32_t GetWaitLimitMs();

    static bool AcquireWriteLine(uint32_t* word);
    static void ReleaseWriteLine(uint32_t* word);
    static bool AcquireRead(uint32_t* word);
    static void ReleaseRead(uint32_t* word);
    static bool AcquireAll(uint32_t* word);
    static void ReleaseAll(uint32_t* word);
};

// Reader registration held for the object's lifetime.
class ReadLock {
public:
    explicit ReadLock(uint32_t* word) : m_Word(word) {
        if (m_Word)
            m_Held = RingLock::AcquireRead(m_Word);
    }
    ~ReadLock() {
        if (m_Word && m_Held)
            RingLock::ReleaseRead(m_Word);
    }
    ReadLock(ReadLock&& other) noexcept : m_Word(other.m_Word), m_Held(other.m_Held) { other.m_Word = nullptr; }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ReadLock& operator=(ReadLock&&) = delete;

private:
    uint32_t* m_Word;
    bool m_Held = false;
};

class MemoryLogger {
public:
    struct MemoryBlock {
        uint8_t* m_Address = nullptr;
        size_t m_Size = 0;
    };
    struct LoggingToDiskThreadData {
        std::atomic<bool> finished{false};
    };

    MemoryLogger();
    MemoryLogger(const MemoryLogger& other);
    MemoryLogger(MemoryLogger&& other) noexcept;
    MemoryLogger& operator=(const MemoryLogger& other);
    MemoryLogger& operator=(MemoryLogger&& other) noexcept;

    // Virtual operations, in slot order.
    virtual bool WriteCurrentLogDataToFileWithRange(const char* path, uint32_t first, uint32_t last);
    virtual ~MemoryLogger();
    virtual void PrepareEntryForSubmittal(recordHeader* record);
    virtual Util::ByteBuffer GetFormattedBufferFromRecord(const recordHeader* record);
    virtual std::unique_ptr<MemoryLogger> GetBlankInstance();

    // Attaching and sizing.
    static size_t GetSizeOfMemoryRequired(uint32_t recordCount, uint32_t recordLength);
    static size_t GetSizeOfEntry(uint32_t recordLength) { return size_t(recordLength) + sizeof(recordHeader); }
    // Lays a new ring out; memory smaller than GetSizeOfMemoryRequired is not attached.
    void UseUninitializedNewMemory(uint8_t* address, size_t memorySize, uint32_t recordCount, uint32_t recordLength,
                                   std::atomic<uint32_t>* lock);
    // Attaches a ring laid out before; memory that fails RingHeaderIsValid is not attached.
    void UseInitializedMemory(uint8_t* address, size_t memorySize, std::atomic<uint32_t>* lock);
    // Drops the attached memory (the lock word stays).
    void Detach();
    void UpdateLock(std::atomic<uint32_t>* lock);
    // Lays a new ring out in the attached memory; a geometry that does not fit it is not laid out.
    void InitMemory(uint32_t recordCount, uint32_t recordLength);
    uint32_t GetRecordCount() const;
    uint32_t GetRecordLength() const;
    void EnableEncryption();
    // True when a ring is attached.
    bool IsAttached() const { return m_Mem.m_Address != nullptr; }

    // Writing.
    bool LogStr(int64_t timePoint, uint32_t recordNumber, uint64_t threadId, uint16_t indentLevel, const char* text);
    uint32_t GetRecordIndexToWrite();

    // Reading; indexes count from the oldest record.
    bool EntryHasData(uint32_t i) const;
    uint8_t* GetEntryPtrByIndexFromOldest(uint32_t i) const;
    EntryData GetEntryDataByIndexFromOldest(uint32_t i) const;
    void OutputEntryToStream(std::ostream& out, uint32_t i);
    void OutputLoggingToStream(std::ostream& out);
    ReadLock GetAReadLock();

    // Files and snapshots.
    bool WriteCurrentLogDataToFile(const char* path);
    // As WriteCurrentLogDataToFile, but a ring that holds no record gives an empty file (in place
    // of an earlier log) where that one writes none.
    bool WriteWholeLogToFile(const char* path);
    void SetLoggingToDisk(const char* folder, const char* fileName);
    void DisableLoggingToDisk();
    bool LoggingToDiskEnabled() const { return !m_DiskPath.empty(); }
    void SetNextRecordToDisk();
    std::string GetSanitizedPath() const;
    bool StartThreadForWritingLoggingSnapShotToDisk(std::unique_ptr<MemoryLogger> blank,
                                                    std::unique_ptr<Util::ByteBuffer> copy, int64_t timePoint,
                                                    uint32_t recordNumber, uint32_t index);
    void CleanUpSavingLogToDiskThreadQueue();
    // Waits for every snapshot thread, at most the snapshot wait limit in all; a thread still
    // writing then (a hung file system) is left to finish on its own.
    void WaitForAllSavingToDiskThreadsToFinishWriting();
    // Upper bound of that wait, in milliseconds (default 60000; tests shorten it).
    static void SetSnapshotWaitLimitMs(uint32_t ms);

    bool ClearLogging();
    int Import(MemoryLogger& other);

    // The plain printed line of a record: date, time, number, thread, indent, text, LF.
    static std::string FormatRecordLine(const recordHeader& header, std::string_view text);

    MemoryBlock m_Mem;
    std::string m_DiskPath;
    std::string m_DiskFileName;
    std::atomic<uint32_t>* m_Lock = nullptr;
    std::atomic<bool> m_LoggingEnabled{true};

protected:
    ringHeader* Header() const { return reinterpret_cast<ringHeader*>(m_Mem.m_Address); }
    uint8_t* SlotPtr(uint32_t slot) const {
        return m_Mem.m_Address + sizeof(ringHeader) + size_t(slot) * GetSizeOfEntry(m_RecordLength);
    }
    uint32_t* LockWord() const { return reinterpret_cast<uint32_t*>(m_Lock); }
    // Copies a finished record into the slot (header fields, then the text area).
    void CopyRecordToSlot(uint32_t slot, const uint8_t* record);
    // Builds one whole entry (header, at most recordLength - 1 text bytes, zeros) ready for a slot.
    void BuildRecord(uint8_t* record, int64_t timePoint, uint32_t recordNumber, uint64_t threadId,
                     uint16_t indentLevel, const char* text, size_t textLength);
    // Writes records first .. last - 1; the file is opened at the first record with data, and a
    // file that is created or rewritten is its owner's alone.
    bool WriteRangeToFile(const char* path, uint32_t first, uint32_t last);
    void TakeSnapshot(int64_t timePoint, uint32_t recordNumber, uint32_t slot, bool& writerRegistered);

    // Geometry read when the ring was attached: it never changes afterwards, and every access stays
    // inside what was checked then, whatever another process writes into the header later.
    uint32_t m_RecordCount = 0;
    uint32_t m_RecordLength = 0;

private:
    std::mutex m_DiskThreadsMutex;
    // Shared with each snapshot thread, so that one given up on may still set its flag.
    std::list<std::shared_ptr<LoggingToDiskThreadData>> m_DiskThreads;
};

} // namespace QDR::Logging
