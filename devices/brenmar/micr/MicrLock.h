#pragma once
// One lock for every entry of the MICR recognition: its state is process-wide, and a call from one
// thread must not see another thread's item half decoded. Recursive, so an entry may call another.
#include <mutex>

namespace brm::micr {

std::recursive_mutex& MicrLock();

// Holds the MICR lock; every entry takes it this way. The trace and log lines made meanwhile on
// this thread (HoldTrace, HoldApiLog, HoldCmc7Log) are held and sent once the outermost entry has
// released the lock, because the trace may call the client.
class MicrEntry {
public:
    MicrEntry();
    ~MicrEntry();
    MicrEntry(const MicrEntry&) = delete;
    MicrEntry& operator=(const MicrEntry&) = delete;
};

// A line for the stamped API trace (the caller has tested the trace level).
void HoldTrace(const char* text);
// A line for the API log.
void HoldApiLog(const char* text);
// A line for the CMC-7 log (CMC7LogFile).
void HoldCmc7Log(const char* text);

// Formats a line (at most 511 characters) and hands it to `sink` when `on`.
void LogTo(void (*sink)(const char *), bool on, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace brm::micr
