#include "Logging/MemoryLogger.h"

#include "Logging/StringFormat.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace QDR::Logging {

namespace {

constexpr uint32_t NoRecordToDisk = 0xFFFFFFFF;
constexpr uint32_t MinRecords = 1000;
constexpr uint32_t MaxRecords = 1000000;
constexpr uint32_t SnapshotOverlap = 100;

std::atomic<uint32_t> g_WaitLimitMs{1000};

uint32_t ClampCount(uint32_t count) { return std::clamp(count, MinRecords, MaxRecords); }

std::atomic_ref<uint32_t> Word(uint32_t* word) { return std::atomic_ref<uint32_t>(*word); }

void Pause(unsigned spins) {
    if (spins < 64)
        __builtin_ia32_pause();
    else
        std::this_thread::yield();
}

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline() { return Clock::now() + std::chrono::milliseconds(g_WaitLimitMs.load()); }

// Waits until none of the bits in mask is set. When the wait passes its limit, the blocking share is
// taken to be left by a dead process and removed.
void WaitWhileSet(uint32_t* word, uint32_t mask) {
    auto ref = Word(word);
    auto deadline = Deadline();
    for (unsigned spins = 0; ref.load() & mask; ++spins) {
        Pause(spins);
        if ((spins & 1023) == 1023 && Clock::now() > deadline) {
            uint32_t value = ref.load();
            while ((value & mask) && !ref.compare_exchange_weak(value, value & ~mask)) {
            }
            return;
        }
    }
}

// Adds `add` to the word once none of the bits in mask is set.
void AddWhenClear(uint32_t* word, uint32_t mask, uint32_t add) {
    auto ref = Word(word);
    for (;;) {
        WaitWhileSet(word, mask);
        uint32_t value = ref.load();
        if (value & mask)
            continue;
        if (ref.compare_exchange_weak(value, value + add))
            return;
    }
}

// Subtracts one unit of a field, never below zero (a share removed as stale is not taken twice).
void SubtractUnit(uint32_t* word, uint32_t mask, uint32_t unit) {
    auto ref = Word(word);
    uint32_t value = ref.load();
    while ((value & mask) != 0 && !ref.compare_exchange_weak(value, value - unit)) {
    }
}

} // namespace

void RingLock::SetWaitLimitMs(uint32_t ms) { g_WaitLimitMs = ms; }
uint32_t RingLock::GetWaitLimitMs() { return g_WaitLimitMs; }

bool RingLock::AcquireWriteLine(uint32_t* word) {
    AddWhenClear(word, ~WriterMask, 1);
    return true;
}
void RingLock::ReleaseWriteLine(uint32_t* word) { SubtractUnit(word, WriterMask, 1); }

bool RingLock::AcquireRead(uint32_t* word) {
    AddWhenClear(word, AllBit, ReaderUnit);
    WaitWhileSet(word, WriterMask);
    return true;
}
void RingLock::ReleaseRead(uint32_t* word) { SubtractUnit(word, ReaderMask, ReaderUnit); }

bool RingLock::AcquireAll(uint32_t* word) {
    AddWhenClear(word, AllBit, AllBit);
    WaitWhileSet(word, WriterMask);
    WaitWhileSet(word, ReaderMask);
    return true;
}
void RingLock::ReleaseAll(uint32_t* word) { SubtractUnit(word, AllBit, AllBit); }

MemoryLogger::MemoryLogger() = default;

MemoryLogger::MemoryLogger(const MemoryLogger& other)
    : m_Mem(other.m_Mem), m_DiskPath(other.m_DiskPath), m_DiskFileName(other.m_DiskFileName),
      m_Lock(other.m_Lock), m_LoggingEnabled(other.m_LoggingEnabled.load()) {}

MemoryLogger::MemoryLogger(MemoryLogger&& other) noexcept
    : m_Mem(other.m_Mem), m_DiskPath(std::move(other.m_DiskPath)), m_DiskFileName(std::move(other.m_DiskFileName)),
      m_Lock(other.m_Lock), m_LoggingEnabled(other.m_LoggingEnabled.load()) {}

MemoryLogger& MemoryLogger::operator=(const MemoryLogger& other) {
    if (this != &other) {
        m_Mem = other.m_Mem;
        m_DiskPath = other.m_DiskPath;
        m_DiskFileName = other.m_DiskFileName;
        m_Lock = other.m_Lock;
        m_LoggingEnabled = other.m_LoggingEnabled.load();
    }
    return *this;
}

MemoryLogger& MemoryLogger::operator=(MemoryLogger&& other) noexcept {
    if (this != &other) {
        m_Mem = other.m_Mem;
        m_DiskPath = std::move(other.m_DiskPath);
        m_DiskFileName = std::move(other.m_DiskFileName);
        m_Lock = other.m_Lock;
        m_LoggingEnabled = other.m_LoggingEnabled.load();
    }
    return *this;
}

MemoryLogger::~MemoryLogger() { WaitForAllSavingToDiskThreadsToFinishWriting(); }

size_t MemoryLogger::GetSizeOfMemoryRequired(uint32_t recordCount, uint32_t recordLength) {
    return size_t(ClampCount(recordCount)) * GetSizeOfEntry(recordLength == 0 ? 1 : recordLength) +
           sizeof(ringHeader);
}

void MemoryLogger::UseUninitializedNewMemory(uint8_t* address, size_t memorySize, uint32_t recordCount,
                                             uint32_t recordLength, std::atomic<uint32_t>* lock) {
    assert(GetSizeOfMemoryRequired(recordCount, recordLength) >= memorySize);
    m_Lock = lock;
    m_Mem.m_Address = address;
    m_Mem.m_Size = memorySize;
    InitMemory(recordCount, recordLength);
}

void MemoryLogger::UseInitializedMemory(uint8_t* address, size_t memorySize, std::atomic<uint32_t>* lock) {
    m_Lock = lock;
    m_Mem.m_Address = address;
    m_Mem.m_Size = memorySize;
}

void MemoryLogger::UpdateLock(std::atomic<uint32_t>* lock) { m_Lock = lock; }

void MemoryLogger::InitMemory(uint32_t recordCount, uint32_t recordLength) {
    assert(m_Mem.m_Address != nullptr && "false");
    if (!m_Mem.m_Address)
        return;
    ringHeader* header = Header();
    uint32_t count = ClampCount(recordCount);
    header->version = 2;
    header->recordLength = recordLength == 0 ? 1 : recordLength;
    header->recordCount = count;
    header->firstRecordOffset = sizeof(ringHeader);
    Word(&header->currentRecordIndex).exchange(count - 1);
    Word(&header->nextRecordToDisk).exchange(NoRecordToDisk);
    header->laidOutWord = 1;
}

uint32_t MemoryLogger::GetRecordCount() const { return m_Mem.m_Address ? Header()->recordCount : 0; }
uint32_t MemoryLogger::GetRecordLength() const { return m_Mem.m_Address ? Header()->recordLength : 0; }

void MemoryLogger::EnableEncryption() {
    if (m_Mem.m_Address)
        Header()->encryptedFlag = 1;
}

uint8_t* MemoryLogger::SlotPtr(uint32_t slot) const {
    return m_Mem.m_Address + sizeof(ringHeader) + size_t(slot) * GetSizeOfEntry(Header()->recordLength);
}

uint32_t MemoryLogger::GetRecordIndexToWrite() {
    ringHeader* header = Header();
    assert(header != nullptr && "nullptr != header");
    auto current = Word(&header->currentRecordIndex);
    uint32_t count = header->recordCount;
    uint32_t seen = current.load();
    for (;;) {
        uint32_t next = seen + 1 >= count ? 0 : seen + 1;
        if (current.compare_exchange_weak(seen, next))
            return next;
    }
}

void MemoryLogger::PrepareEntryForSubmittal(recordHeader*) {}

void MemoryLogger::CopyRecordToSlot(uint32_t slot, const uint8_t* record) {
    uint8_t* target = SlotPtr(slot);
    // Header fields first (bytes 22-23 stay as they are), then the text area.
    std::memcpy(target, record, offsetof(recordHeader, reserved));
    std::memcpy(target + sizeof(recordHeader), record + sizeof(recordHeader), Header()->recordLength);
}

bool MemoryLogger::LogStr(int64_t timePoint, uint32_t recordNumber, uint64_t threadId, uint16_t indentLevel,
                          const char* text) {
    if (!m_LoggingEnabled.load(std::memory_order_relaxed) || !m_Mem.m_Address)
        return false;
    uint32_t* lock = LockWord();
    bool writerRegistered = lock && RingLock::AcquireWriteLine(lock);

    uint32_t slot = GetRecordIndexToWrite();
    uint32_t length = Header()->recordLength;
    std::vector<uint8_t> record(GetSizeOfEntry(length), 0);
    recordHeader header{};
    header.timePoint = timePoint;
    header.recordNumber = recordNumber;
    header.threadId = threadId;
    header.indentLevel = indentLevel;
    std::memcpy(record.data(), &header, sizeof header);
    if (text && length > 1) {
        size_t copy = std::min(std::strlen(text) + 1, size_t(length) - 1);
        std::memcpy(record.data() + sizeof(recordHeader), text, copy);
    }
    PrepareEntryForSubmittal(reinterpret_cast<recordHeader*>(record.data()));
    CopyRecordToSlot(slot, record.data());

    if (slot == Word(&Header()->nextRecordToDisk).load())
        TakeSnapshot(timePoint, recordNumber, slot, writerRegistered);

    if (writerRegistered)
        RingLock::ReleaseWriteLine(lock);
    return true;
}

void MemoryLogger::TakeSnapshot(int64_t timePoint, uint32_t recordNumber, uint32_t slot, bool& writerRegistered) {
    CleanUpSavingLogToDiskThreadQueue();
    uint32_t* lock = LockWord();
    if (lock && writerRegistered) {
        RingLock::ReleaseWriteLine(lock);
        writerRegistered = false;
    }
    bool exclusive = lock && RingLock::AcquireAll(lock);
    try {
        auto copy = std::make_unique<Util::ByteBuffer>(m_Mem.m_Address, m_Mem.m_Size);
        auto blank = GetBlankInstance();
        StartThreadForWritingLoggingSnapShotToDisk(std::move(blank), std::move(copy), timePoint, recordNumber, slot);
    } catch (...) {
        // No snapshot this time (no memory or no thread); logging goes on.
    }
    SetNextRecordToDisk();
    if (exclusive) {
        Word(lock).fetch_add(1);
        writerRegistered = true;
        RingLock::ReleaseAll(lock);
    }
}

bool MemoryLogger::EntryHasData(uint32_t i) const {
    uint8_t* slot = GetEntryPtrByIndexFromOldest(i);
    if (!slot)
        return false;
    int64_t timePoint;
    std::memcpy(&timePoint, slot, sizeof timePoint);
    return timePoint != 0;
}

uint8_t* MemoryLogger::GetEntryPtrByIndexFromOldest(uint32_t i) const {
    if (!m_Mem.m_Address)
        return nullptr;
    const ringHeader* header = Header();
    uint32_t count = header->recordCount;
    if (count == 0)
        return nullptr;
    uint32_t current = Word(const_cast<uint32_t*>(&header->currentRecordIndex)).load();
    uint32_t slot = static_cast<uint32_t>((uint64_t(current) + 1 + i) % count);
    return SlotPtr(slot);
}

EntryData MemoryLogger::GetEntryDataByIndexFromOldest(uint32_t i) const {
    EntryData data;
    uint8_t* slot = GetEntryPtrByIndexFromOldest(i);
    if (!slot)
        return data;
    recordHeader header;
    std::memcpy(&header, slot, sizeof header);
    data.timePoint = header.timePoint;
    data.recordNumber = header.recordNumber;
    data.threadId = header.threadId;
    data.indentLevel = header.indentLevel;
    const char* text = reinterpret_cast<const char*>(slot + sizeof(recordHeader));
    data.text.assign(text, strnlen(text, GetRecordLength()));
    return data;
}

std::string MemoryLogger::FormatRecordLine(const recordHeader& header, std::string_view text) {
    std::string line;
    line.reserve(64 + size_t(header.indentLevel) * 2 + text.size());
    line += StringFormat::GetFormattedDateStamp(header.timePoint);
    line += ' ';
    line += StringFormat::GetFormattedTimeStampMS(header.timePoint);
    line += ' ';
    char number[16];
    std::snprintf(number, sizeof number, "%010u", header.recordNumber);
    line += number;
    line += " 0x";
    StringFormat::appendHex(line, header.threadId, 16, false);
    line += ' ';
    line.append(size_t(header.indentLevel) * 2, ' ');
    line += text;
    line += '\n';
    return line;
}

Util::ByteBuffer MemoryLogger::GetFormattedBufferFromRecord(const recordHeader* record) {
    recordHeader header;
    std::memcpy(&header, record, sizeof header);
    const char* text = reinterpret_cast<const char*>(record) + sizeof(recordHeader);
    std::string line = FormatRecordLine(header, std::string_view(text, strnlen(text, GetRecordLength())));
    return Util::ByteBuffer(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void MemoryLogger::OutputEntryToStream(std::ostream& out, uint32_t i) {
    if (!EntryHasData(i))
        return;
    Util::ByteBuffer line =
        GetFormattedBufferFromRecord(reinterpret_cast<const recordHeader*>(GetEntryPtrByIndexFromOldest(i)));
    if (line.GetSize())
        out.write(reinterpret_cast<const char*>(line.GetAddress()), static_cast<std::streamsize>(line.GetSize()));
}

void MemoryLogger::OutputLoggingToStream(std::ostream& out) {
    uint32_t count = GetRecordCount();
    for (uint32_t i = 0; i < count; ++i)
        OutputEntryToStream(out, i);
}

ReadLock MemoryLogger::GetAReadLock() {
    assert(m_Mem.m_Address != nullptr && "nullptr != m_Mem.m_Address");
    return ReadLock(LockWord());
}

bool MemoryLogger::WriteCurrentLogDataToFileWithRange(const char* path, uint32_t first, uint32_t last) {
    return WriteRangeToFile(path, first, last, std::ios::out | std::ios::trunc);
}

bool MemoryLogger::WriteRangeToFile(const char* path, uint32_t first, uint32_t last, std::ios::openmode mode) {
    std::ofstream file;
    for (uint32_t i = first; i < last; ++i) {
        if (!file.is_open()) {
            if (!EntryHasData(i))
                continue;
            file.open(path, mode);
            if (!file.is_open())
                return false;
        }
        OutputEntryToStream(file, i);
    }
    if (file.is_open()) {
        file.close();
        return !file.fail();
    }
    return true;
}

bool MemoryLogger::WriteCurrentLogDataToFile(const char* path) {
    if (!m_Mem.m_Address || !path)
        return false;
    return WriteCurrentLogDataToFileWithRange(path, 0, GetRecordCount());
}

void MemoryLogger::SetLoggingToDisk(const char* folder, const char* fileName) {
    if (!folder || !fileName) {
        DisableLoggingToDisk();
        return;
    }
    m_DiskPath = folder;
    m_DiskFileName = fileName;
    SetNextRecordToDisk();
}

void MemoryLogger::DisableLoggingToDisk() {
    if (!m_Mem.m_Address)
        return;
    Word(&Header()->nextRecordToDisk).exchange(NoRecordToDisk);
    m_DiskPath.clear();
    m_DiskFileName.clear();
}

void MemoryLogger::SetNextRecordToDisk() {
    if (!m_Mem.m_Address)
        return;
    ringHeader* header = Header();
    uint32_t count = header->recordCount;
    auto next = Word(&header->nextRecordToDisk);
    if (next.load() == NoRecordToDisk) {
        next.exchange(count - (SnapshotOverlap + 1));
    } else {
        uint32_t current = Word(&header->currentRecordIndex).load();
        next.exchange(static_cast<uint32_t>((uint64_t(current) + count - SnapshotOverlap) % count));
    }
}

std::string MemoryLogger::GetSanitizedPath() const {
    if (m_DiskPath.empty())
        return std::string();
    char last = m_DiskPath.back();
    if (last == '/' || last == '\\')
        return m_DiskPath;
    return m_DiskPath + "/";
}

bool MemoryLogger::StartThreadForWritingLoggingSnapShotToDisk(std::unique_ptr<MemoryLogger> blank,
                                                              std::unique_ptr<Util::ByteBuffer> copy,
                                                              int64_t timePoint, uint32_t recordNumber,
                                                              uint32_t index) {
    std::lock_guard<std::mutex> guard(m_DiskThreadsMutex);
    m_DiskThreads.push_back(std::make_unique<LoggingToDiskThreadData>());
    std::atomic<bool>* finished = &m_DiskThreads.back()->finished;
    std::string folder = GetSanitizedPath();
    std::string baseName = m_DiskFileName;
    try {
        std::thread([blank = std::move(blank), copy = std::move(copy), folder, baseName, timePoint, recordNumber,
                     index, finished]() mutable {
            try {
                blank->UseInitializedMemory(copy->GetAddress(), copy->GetSize(), nullptr);
                char number[16];
                std::snprintf(number, sizeof number, "%010u", recordNumber);
                std::string path = folder + baseName + "-" + StringFormat::GetNumericDateStamp(timePoint) + "-" +
                                    StringFormat::GetNumericTimeStamp(timePoint) + "-" + number + ".log";
                uint32_t count = blank->GetRecordCount();
                if (count != 0) {
                    auto* header = reinterpret_cast<ringHeader*>(copy->GetAddress());
                    // Records claimed after the trigger but before the copy; the previous snapshot
                    // already holds the oldest ones.
                    uint32_t claimedAfter =
                        static_cast<uint32_t>((uint64_t(header->currentRecordIndex) + count - index) % count);
                    uint32_t first = claimedAfter >= SnapshotOverlap ? 0 : SnapshotOverlap - claimedAfter;
                    blank->WriteCurrentLogDataToFileWithRange(path.c_str(), first, count);
                }
            } catch (...) {
            }
            blank.reset();
            copy.reset();
            finished->store(true);
        }).detach();
    } catch (...) {
        m_DiskThreads.pop_back();
        throw;
    }
    return true;
}

void MemoryLogger::CleanUpSavingLogToDiskThreadQueue() {
    std::lock_guard<std::mutex> guard(m_DiskThreadsMutex);
    m_DiskThreads.remove_if([](const auto& data) { return data->finished.load(); });
}

void MemoryLogger::WaitForAllSavingToDiskThreadsToFinishWriting() {
    std::lock_guard<std::mutex> guard(m_DiskThreadsMutex);
    while (!m_DiskThreads.empty()) {
        while (!m_DiskThreads.front()->finished.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_DiskThreads.pop_front();
    }
}

std::unique_ptr<MemoryLogger> MemoryLogger::GetBlankInstance() { return std::make_unique<MemoryLogger>(); }

bool MemoryLogger::ClearLogging() {
    if (!m_Mem.m_Address)
        return false;
    ReadLock guard(LockWord());
    uint32_t length = GetRecordLength();
    std::memset(m_Mem.m_Address + sizeof(ringHeader), 0,
                size_t(GetRecordCount()) * GetSizeOfEntry(length == 0 ? 1 : length));
    return true;
}

int MemoryLogger::Import(MemoryLogger& other) {
    if (!m_Mem.m_Address)
        return 1;
    if (!other.m_Mem.m_Address)
        return 2;
    if (Header()->version != other.Header()->version)
        return 3;
    uint8_t savedFlag = Header()->encryptedFlag;
    Header()->encryptedFlag = 0;
    uint32_t* lock = LockWord();
    bool exclusive = lock && RingLock::AcquireAll(lock);
    uint32_t count = GetRecordCount();
    uint32_t otherCount = other.GetRecordCount();
    if (count == otherCount && GetRecordLength() == other.GetRecordLength()) {
        std::memcpy(m_Mem.m_Address, other.m_Mem.m_Address, GetSizeOfMemoryRequired(count, GetRecordLength()));
    } else {
        uint32_t length = GetRecordLength();
        std::vector<uint8_t> record(GetSizeOfEntry(length));
        for (uint32_t i = 0; i < otherCount; ++i) {
            EntryData entry = other.GetEntryDataByIndexFromOldest(i);
            std::fill(record.begin(), record.end(), 0);
            recordHeader header{};
            header.timePoint = entry.timePoint;
            header.recordNumber = entry.recordNumber;
            header.threadId = entry.threadId;
            header.indentLevel = entry.indentLevel;
            std::memcpy(record.data(), &header, sizeof header);
            if (length > 1) {
                size_t copy = std::min(entry.text.size(), size_t(length) - 1);
                std::memcpy(record.data() + sizeof(recordHeader), entry.text.data(), copy);
            }
            PrepareEntryForSubmittal(reinterpret_cast<recordHeader*>(record.data()));
            CopyRecordToSlot(GetRecordIndexToWrite(), record.data());
        }
    }
    if (exclusive)
        RingLock::ReleaseAll(lock);
    Header()->encryptedFlag = savedFlag;
    return 0;
}

} // namespace QDR::Logging
