#include "Logging/MemoryLogger.h"

#include "Logging/StringFormat.h"
#include "Util/BoundedWrite.h"
#include "Util/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

namespace QDR::Logging {

namespace {

constexpr uint32_t NoRecordToDisk = 0xFFFFFFFF;
constexpr uint32_t RingVersion = 2;
constexpr uint32_t MinRecords = 1000;
constexpr uint32_t MaxRecords = 1000000;
constexpr uint32_t SnapshotOverlap = 100;
constexpr char SnapshotSkippedText[] =
    "Log snapshot not written: no folder for log files is set in this process.";
// Records up to this size are built on the stack.
constexpr size_t StackRecordBytes = 4096;

std::atomic<uint32_t> g_WaitLimitMs{1000};
std::atomic<uint32_t> g_SnapshotWaitLimitMs{60000};

uint32_t ClampCount(uint32_t count) { return std::clamp(count, MinRecords, MaxRecords); }

std::atomic_ref<uint32_t> Word(uint32_t* word) { return std::atomic_ref<uint32_t>(*word); }

// A 32-bit word of the ring header; the header is packed, but its words sit at multiples of 4.
std::atomic_ref<uint32_t> HeaderWord(ringHeader* header, size_t offset) {
    return Word(reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(header) + offset));
}

using Clock = std::chrono::steady_clock;

// Spins briefly, then yields, then sleeps, so that a long wait does not burn a core.
void Pause(unsigned spins) {
    if (spins < 64)
        __builtin_ia32_pause();
    else if (spins < 256)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Waits until none of the bits in mask is set. When the wait passes its limit, the blocking share is
// taken to be left by a process that died while holding it, and is removed.
void WaitWhileSet(uint32_t* word, uint32_t mask) {
    auto ref = Word(word);
    if ((ref.load() & mask) == 0)
        return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_WaitLimitMs.load());
    for (unsigned spins = 0; ref.load() & mask; ++spins) {
        Pause(spins);
        if (spins >= 64 && Clock::now() > deadline) {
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

// Set while a caller saves the log to a file it names (WriteCurrentLogDataToFile): that save never
// waits for a pipe's reader and takes nothing but a regular file or a pipe someone reads.
thread_local bool t_SaveWithoutWaiting = false;
// Set while a save wants a file also from a ring that holds no record (WriteWholeLogToFile).
thread_local bool t_FileEvenWhenEmpty = false;

// A log file being written. Where the path names a regular file, or nothing yet, the log is
// written beside it, owner-only whatever the umask says (logs hold code lines), and put in its
// place only once it is whole: a write that fails leaves what stood there as it was. Other kinds
// of file (a pipe someone reads the log from) are written as they are.
class LogFileBuffer : public std::streambuf {
public:
    static std::unique_ptr<LogFileBuffer> Open(const char* path) {
        const bool noWait = t_SaveWithoutWaiting;
        std::string target = FinalTarget(path);
        struct stat info {};
        const bool exists = ::stat(target.c_str(), &info) == 0;
        if (!exists && errno != ENOENT)
            return nullptr;
        if (!exists || S_ISREG(info.st_mode)) {
            const size_t slash = target.rfind('/');
            const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
            std::string temporary = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".XXXXXX";
            int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            // A name near the system's limit leaves no room for the marks around it.
            if (fd < 0 && errno == ENAMETOOLONG) {
                temporary = target.substr(0, nameStart) + ".XXXXXX";
                fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            }
            if (fd < 0)
                return nullptr;
            if (::fchmod(fd, 0600) != 0) {
                ::close(fd);
                ::unlink(temporary.c_str());
                return nullptr;
            }
            return std::unique_ptr<LogFileBuffer>(new LogFileBuffer(fd, std::move(target), std::move(temporary)));
        }
        // Without a reader a pipe fails to open at once (ENXIO) instead of waiting for one: no
        // save or snapshot thread stays behind waiting for a reader that may never come.
        int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return nullptr;
        bool usable = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
        if (usable && noWait)
            usable = S_ISFIFO(info.st_mode);
        usable = usable && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
        if (!usable) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<LogFileBuffer>(new LogFileBuffer(fd, std::string(), std::string()));
    }
    // Not closed: what was written beside the target is dropped.
    ~LogFileBuffer() override {
        if (m_Fd >= 0) {
            ::close(m_Fd);
            if (!m_Temporary.empty())
                ::unlink(m_Temporary.c_str());
        }
    }
    LogFileBuffer(const LogFileBuffer&) = delete;
    LogFileBuffer& operator=(const LogFileBuffer&) = delete;

    // Writes out what is buffered, closes the file and puts it in place of the target; false when
    // anything could not be written, and then the target is left as it was.
    bool Close() {
        if (m_Fd < 0)
            return !m_Failed;
        Flush();
        if (::close(m_Fd) != 0)
            m_Failed = true;
        m_Fd = -1;
        if (!m_Temporary.empty()) {
            if (!m_Failed && ::rename(m_Temporary.c_str(), m_Target.c_str()) != 0)
                m_Failed = true;
            if (m_Failed)
                ::unlink(m_Temporary.c_str());
        }
        return !m_Failed;
    }

protected:
    int_type overflow(int_type c) override {
        if (!Flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    static constexpr size_t BufferBytes = 65536;

    // The file a path names once its links are followed, also when the last one names a file that
    // does not exist yet: the log goes there and the links stay.
    static std::string FinalTarget(const char* path) {
        std::string target = path;
        struct stat info {};
        for (int hops = 0; hops < 40 && ::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
            std::string link(size_t(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
            const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
            if (length <= 0 || size_t(length) >= link.size())
                break;
            link.resize(size_t(length));
            const size_t slash = target.rfind('/');
            target = link.front() == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
        }
        return target;
    }

    LogFileBuffer(int fd, std::string target, std::string temporary)
        : m_Fd(fd), m_Target(std::move(target)), m_Temporary(std::move(temporary)), m_Buffer(new char[BufferBytes]) {
        setp(m_Buffer.get(), m_Buffer.get() + BufferBytes);
    }

    bool Flush() {
        const size_t left = size_t(pptr() - pbase());
        // A pipe whose reader stops taking the log fails the save within the bound.
        if (left > 0 && !m_Failed && m_Fd >= 0 && !WriteAllBounded(m_Fd, pbase(), left, PipeWriteStallBound()))
            m_Failed = true;
        setp(m_Buffer.get(), m_Buffer.get() + BufferBytes);
        return !m_Failed;
    }

    int m_Fd;
    // Set when the log goes beside a regular file: the path it replaces and the one written.
    std::string m_Target;
    std::string m_Temporary;
    std::unique_ptr<char[]> m_Buffer;
    bool m_Failed = false;
};

void AppendRecordNumber(std::string& out, uint32_t number) {
    char digits[10];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    (void)ec;
    size_t length = size_t(end - digits);
    out.append(10 - length, '0');
    out.append(digits, length);
}

} // namespace

bool RingHeaderIsValid(const uint8_t* ring, size_t size) {
    if (ring == nullptr || size < sizeof(ringHeader))
        return false;
    ringHeader header;
    std::memcpy(&header, ring, sizeof header);
    if (header.version != RingVersion || header.firstRecordOffset != sizeof(ringHeader))
        return false;
    if (header.recordCount < MinRecords || header.recordCount > MaxRecords || header.recordLength == 0)
        return false;
    if (header.currentRecordIndex >= header.recordCount)
        return false;
    if (header.nextRecordToDisk != NoRecordToDisk && header.nextRecordToDisk >= header.recordCount)
        return false;
    return MemoryLogger::GetSizeOfMemoryRequired(header.recordCount, header.recordLength) <= size;
}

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
    : m_Mem(other.m_Mem), m_DiskPath(other.m_DiskPath), m_DiskFileName(other.m_DiskFileName), m_Lock(other.m_Lock),
      m_LoggingEnabled(other.m_LoggingEnabled.load()), m_RecordCount(other.m_RecordCount),
      m_RecordLength(other.m_RecordLength) {}

MemoryLogger::MemoryLogger(MemoryLogger&& other) noexcept
    : m_Mem(other.m_Mem), m_DiskPath(std::move(other.m_DiskPath)), m_DiskFileName(std::move(other.m_DiskFileName)),
      m_Lock(other.m_Lock), m_LoggingEnabled(other.m_LoggingEnabled.load()), m_RecordCount(other.m_RecordCount),
      m_RecordLength(other.m_RecordLength) {}

MemoryLogger& MemoryLogger::operator=(const MemoryLogger& other) {
    if (this != &other) {
        m_Mem = other.m_Mem;
        m_DiskPath = other.m_DiskPath;
        m_DiskFileName = other.m_DiskFileName;
        m_Lock = other.m_Lock;
        m_LoggingEnabled = other.m_LoggingEnabled.load();
        m_RecordCount = other.m_RecordCount;
        m_RecordLength = other.m_RecordLength;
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
        m_RecordCount = other.m_RecordCount;
        m_RecordLength = other.m_RecordLength;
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
    Detach();
    if (address == nullptr || memorySize < GetSizeOfMemoryRequired(recordCount, recordLength))
        return;
    m_Mem.m_Address = address;
    m_Mem.m_Size = memorySize;
    InitMemory(recordCount, recordLength);
}

void MemoryLogger::UseInitializedMemory(uint8_t* address, size_t memorySize, std::atomic<uint32_t>* lock) {
    m_Lock = lock;
    Detach();
    if (!RingHeaderIsValid(address, memorySize))
        return;
    const auto* header = reinterpret_cast<const ringHeader*>(address);
    m_Mem.m_Address = address;
    m_Mem.m_Size = memorySize;
    m_RecordCount = header->recordCount;
    m_RecordLength = header->recordLength;
}

void MemoryLogger::Detach() {
    m_Mem = {};
    m_RecordCount = 0;
    m_RecordLength = 0;
}

void MemoryLogger::UpdateLock(std::atomic<uint32_t>* lock) { m_Lock = lock; }

void MemoryLogger::InitMemory(uint32_t recordCount, uint32_t recordLength) {
    assert(m_Mem.m_Address != nullptr && "false");
    // A geometry the attached memory cannot hold leaves the ring as it was.
    if (!m_Mem.m_Address || GetSizeOfMemoryRequired(recordCount, recordLength) > m_Mem.m_Size)
        return;
    ringHeader* header = Header();
    uint32_t count = ClampCount(recordCount);
    uint32_t length = recordLength == 0 ? 1 : recordLength;
    header->version = RingVersion;
    header->recordLength = length;
    header->recordCount = count;
    header->firstRecordOffset = sizeof(ringHeader);
    HeaderWord(header, offsetof(ringHeader, currentRecordIndex)).exchange(count - 1);
    HeaderWord(header, offsetof(ringHeader, nextRecordToDisk)).exchange(NoRecordToDisk);
    // Other processes wait for this word before they attach.
    HeaderWord(header, offsetof(ringHeader, laidOutWord)).store(1, std::memory_order_release);
    m_RecordCount = count;
    m_RecordLength = length;
}

uint32_t MemoryLogger::GetRecordCount() const { return m_Mem.m_Address ? m_RecordCount : 0; }
uint32_t MemoryLogger::GetRecordLength() const { return m_Mem.m_Address ? m_RecordLength : 0; }

void MemoryLogger::EnableEncryption() {
    if (m_Mem.m_Address)
        Header()->encryptedFlag = 1;
}

uint32_t MemoryLogger::GetRecordIndexToWrite() {
    ringHeader* header = Header();
    assert(header != nullptr && "nullptr != header");
    auto current = HeaderWord(header, offsetof(ringHeader, currentRecordIndex));
    const uint32_t count = m_RecordCount;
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
    std::memcpy(target + sizeof(recordHeader), record + sizeof(recordHeader), m_RecordLength);
}

void MemoryLogger::BuildRecord(uint8_t* record, int64_t timePoint, uint32_t recordNumber, uint64_t threadId,
                               uint16_t indentLevel, const char* text, size_t textLength) {
    std::memset(record, 0, GetSizeOfEntry(m_RecordLength));
    recordHeader header{};
    header.timePoint = timePoint;
    header.recordNumber = recordNumber;
    header.threadId = threadId;
    header.indentLevel = indentLevel;
    std::memcpy(record, &header, sizeof header);
    // At most recordLength - 1 characters; the last byte stays 0.
    if (text != nullptr && m_RecordLength > 1)
        std::memcpy(record + sizeof(recordHeader), text, std::min(textLength, size_t(m_RecordLength) - 1));
    PrepareEntryForSubmittal(reinterpret_cast<recordHeader*>(record));
}

bool MemoryLogger::LogStr(int64_t timePoint, uint32_t recordNumber, uint64_t threadId, uint16_t indentLevel,
                          const char* text) {
    if (!m_LoggingEnabled.load(std::memory_order_relaxed) || !m_Mem.m_Address)
        return false;
    uint32_t* lock = LockWord();
    bool writerRegistered = lock && RingLock::AcquireWriteLine(lock);
    bool written = false;
    try {
        const uint32_t slot = GetRecordIndexToWrite();
        const size_t entrySize = GetSizeOfEntry(m_RecordLength);
        alignas(8) uint8_t stackRecord[StackRecordBytes];
        std::vector<uint8_t> heapRecord;
        uint8_t* record = stackRecord;
        if (entrySize > sizeof stackRecord) {
            heapRecord.resize(entrySize);
            record = heapRecord.data();
        }
        const size_t textLength = text && m_RecordLength > 1 ? strnlen(text, m_RecordLength - 1) : 0;
        BuildRecord(record, timePoint, recordNumber, threadId, indentLevel, text, textLength);
        CopyRecordToSlot(slot, record);
        written = true;

        if (slot == HeaderWord(Header(), offsetof(ringHeader, nextRecordToDisk)).load()) {
            // The trigger is shared by every logger on the ring: one whose own process set no
            // folder writes the snapshot nowhere (never into the working folder) and says so.
            if (LoggingToDiskEnabled()) {
                TakeSnapshot(timePoint, recordNumber, slot, writerRegistered);
            } else {
                SetNextRecordToDisk();
                BuildRecord(record, timePoint, recordNumber, threadId, indentLevel, SnapshotSkippedText,
                            sizeof SnapshotSkippedText - 1);
                CopyRecordToSlot(GetRecordIndexToWrite(), record);
            }
        }
    } catch (...) {
        // Logging never throws into the caller.
    }
    if (writerRegistered)
        RingLock::ReleaseWriteLine(lock);
    return written;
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
        // Register again directly: the exclusive hold keeps everyone else out.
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
    uint32_t current = HeaderWord(Header(), offsetof(ringHeader, currentRecordIndex)).load();
    uint32_t slot = static_cast<uint32_t>((uint64_t(current) + 1 + i) % m_RecordCount);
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
    data.text.assign(text, strnlen(text, m_RecordLength));
    return data;
}

std::string MemoryLogger::FormatRecordLine(const recordHeader& header, std::string_view text) {
    std::string line;
    line.reserve(64 + size_t(header.indentLevel) * 2 + text.size());
    line += StringFormat::GetFormattedDateStamp(header.timePoint);
    line += ' ';
    line += StringFormat::GetFormattedTimeStampMS(header.timePoint);
    line += ' ';
    AppendRecordNumber(line, header.recordNumber);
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
    return WriteRangeToFile(path, first, last);
}

bool MemoryLogger::WriteRangeToFile(const char* path, uint32_t first, uint32_t last) {
    if (path == nullptr)
        return false;
    // A record index never goes past the newest record.
    last = std::min(last, GetRecordCount());
    std::unique_ptr<LogFileBuffer> buffer;
    std::ostream file(nullptr);
    if (t_FileEvenWhenEmpty) {
        buffer = LogFileBuffer::Open(path);
        if (!buffer)
            return false;
        file.rdbuf(buffer.get());
    }
    for (uint32_t i = first; i < last; ++i) {
        if (!buffer) {
            if (!EntryHasData(i))
                continue;
            buffer = LogFileBuffer::Open(path);
            if (!buffer)
                return false;
            file.rdbuf(buffer.get());
        }
        OutputEntryToStream(file, i);
    }
    if (!buffer)
        return true;
    file.flush();
    return buffer->Close() && !file.fail();
}

bool MemoryLogger::WriteCurrentLogDataToFile(const char* path) {
    if (!m_Mem.m_Address || !path)
        return false;
    struct NoWait {
        const bool previous = t_SaveWithoutWaiting;
        NoWait() { t_SaveWithoutWaiting = true; }
        ~NoWait() { t_SaveWithoutWaiting = previous; }
    } noWait;
    return WriteCurrentLogDataToFileWithRange(path, 0, GetRecordCount());
}

bool MemoryLogger::WriteWholeLogToFile(const char* path) {
    struct Whole {
        const bool previous = t_FileEvenWhenEmpty;
        Whole() { t_FileEvenWhenEmpty = true; }
        ~Whole() { t_FileEvenWhenEmpty = previous; }
    } whole;
    return WriteCurrentLogDataToFile(path);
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
    HeaderWord(Header(), offsetof(ringHeader, nextRecordToDisk)).exchange(NoRecordToDisk);
    m_DiskPath.clear();
    m_DiskFileName.clear();
}

void MemoryLogger::SetNextRecordToDisk() {
    if (!m_Mem.m_Address)
        return;
    ringHeader* header = Header();
    const uint32_t count = m_RecordCount;
    auto next = HeaderWord(header, offsetof(ringHeader, nextRecordToDisk));
    if (next.load() == NoRecordToDisk) {
        next.exchange(count - (SnapshotOverlap + 1));
    } else {
        uint32_t current = HeaderWord(header, offsetof(ringHeader, currentRecordIndex)).load();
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
    m_DiskThreads.push_back(std::make_shared<LoggingToDiskThreadData>());
    std::shared_ptr<LoggingToDiskThreadData> data = m_DiskThreads.back();
    std::string folder = GetSanitizedPath();
    std::string baseName = m_DiskFileName;
    try {
        std::thread([blank = std::move(blank), copy = std::move(copy), folder, baseName, timePoint, recordNumber,
                     index, data]() mutable {
            try {
                blank->UseInitializedMemory(copy->GetAddress(), copy->GetSize(), nullptr);
                uint32_t count = blank->GetRecordCount();
                // A fresh account has no log folder yet.
                if (count != 0 && !folder.empty())
                    CreateOwnerOnlyFolders(folder);
                if (count != 0) {
                    std::string path = folder + baseName + "-" + StringFormat::GetNumericDateStamp(timePoint) + "-" +
                                       StringFormat::GetNumericTimeStamp(timePoint) + "-";
                    AppendRecordNumber(path, recordNumber);
                    path += ".log";
                    ringHeader header;
                    std::memcpy(&header, copy->GetAddress(), sizeof header);
                    // Records claimed after the trigger but before the copy was taken; the previous
                    // snapshot already holds the oldest 100 - k records. More than 100 claimed in
                    // between start the file at the oldest record.
                    uint32_t claimedAfter =
                        static_cast<uint32_t>((uint64_t(header.currentRecordIndex) + count - index) % count);
                    uint32_t first = claimedAfter >= SnapshotOverlap ? 0 : SnapshotOverlap - claimedAfter;
                    blank->WriteCurrentLogDataToFileWithRange(path.c_str(), first, count);
                }
            } catch (...) {
            }
            // Everything this thread owns is gone before the owner may stop waiting for it.
            blank.reset();
            copy.reset();
            data->finished.store(true);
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

void MemoryLogger::SetSnapshotWaitLimitMs(uint32_t ms) { g_SnapshotWaitLimitMs = ms; }

void MemoryLogger::WaitForAllSavingToDiskThreadsToFinishWriting() {
    std::lock_guard<std::mutex> guard(m_DiskThreadsMutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_SnapshotWaitLimitMs.load());
    while (!m_DiskThreads.empty()) {
        while (!m_DiskThreads.front()->finished.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_DiskThreads.pop_front();
    }
}

std::unique_ptr<MemoryLogger> MemoryLogger::GetBlankInstance() { return std::make_unique<MemoryLogger>(); }

bool MemoryLogger::ClearLogging() {
    if (!m_Mem.m_Address)
        return false;
    ReadLock guard(LockWord());
    std::memset(m_Mem.m_Address + sizeof(ringHeader), 0, size_t(m_RecordCount) * GetSizeOfEntry(m_RecordLength));
    return true;
}

int MemoryLogger::Import(MemoryLogger& other) {
    if (!m_Mem.m_Address)
        return 1;
    if (!other.m_Mem.m_Address)
        return 2;
    if (Header()->version != other.Header()->version)
        return 3;
    if (other.m_Mem.m_Address == m_Mem.m_Address)
        return 0;
    uint8_t savedFlag = Header()->encryptedFlag;
    Header()->encryptedFlag = 0;
    uint32_t* lock = LockWord();
    bool exclusive = lock && RingLock::AcquireAll(lock);
    try {
        const uint32_t otherCount = other.m_RecordCount;
        if (m_RecordCount == otherCount && m_RecordLength == other.m_RecordLength) {
            std::memmove(m_Mem.m_Address, other.m_Mem.m_Address, GetSizeOfMemoryRequired(m_RecordCount, m_RecordLength));
        } else {
            std::vector<uint8_t> record(GetSizeOfEntry(m_RecordLength));
            for (uint32_t i = 0; i < otherCount; ++i) {
                EntryData entry = other.GetEntryDataByIndexFromOldest(i);
                BuildRecord(record.data(), entry.timePoint, entry.recordNumber, entry.threadId, entry.indentLevel,
                            entry.text.data(), entry.text.size());
                CopyRecordToSlot(GetRecordIndexToWrite(), record.data());
            }
        }
    } catch (...) {
        // Out of memory: what was appended stays.
    }
    if (exclusive)
        RingLock::ReleaseAll(lock);
    Header()->encryptedFlag = savedFlag;
    return 0;
}

} // namespace QDR::Logging
