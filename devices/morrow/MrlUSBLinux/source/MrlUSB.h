#pragma once
// The command-block transport object and the scanner enumerator.

#include "IMrlUSBLinux.h"
#include "MrlUsbBackend.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CMrlUSB : public IMrlUSBLinux2 {
public:
    static constexpr unsigned s_timeout = 120000;
    static constexpr long kBufferSize = 10256;
    static constexpr long kMaxWriteData = kBufferSize - 12;
    // First statuses of 1 answered by sending the command block again, at most.
    static constexpr int kMaxResends = 100;

    CMrlUSB() = default;
    ~CMrlUSB() override;

    long AddRef() override;
    long Release() override;
    long init(char* model) override;
    long uninit() override;
    long exec_write(char* cdb, long cdbLength, char* data, long length) override;
    long exec_read(char* cdb, long cdbLength, char* data, long length) override;
    long exec_none(char* cdb, long cdbLength) override;
    long request_sense(char* buffer) override;
    long lock(long timeout) override;
    long unlock() override;

    long bulk_write(char* data, long length);
    long bulk_read(char* data, long length);
    long read_information(char* data, long length);
    long clear_stall_2();

private:
    enum class Direction { None, Write, Read };
    long InitLocked(const char* model);
    void UninitLocked();
    long Exec(const char* cdb, long cdbLength, Direction direction, char* data, long length);
    long ExecFirst(const uint8_t* block, Direction direction, char* data, long length);
    long ExecSecond(const uint8_t* block, Direction direction, char* data, long length);
    // One bulk transfer that must move exactly `length` bytes; recovers from a failed transfer.
    bool Transfer(uint8_t endpoint, uint8_t* data, long length, int place);
    void ClearStall(Direction direction);
    bool FinalStatus(int place, long statusLength);

    std::atomic<long> m_ref{1};
    std::vector<uint8_t> m_buffer; // the transfer buffer; empty until init
    void* m_ctx = nullptr;
    void* m_handle = nullptr;
    long m_protocol = -1; // bDeviceProtocol; -1 undecided (second protocol)
    bool m_stallType = false;
    const MrlUsbBackend* m_backend = nullptr;
    std::mutex m_sequence; // one command/data/status sequence at a time
};

class CMrlEnumScanner : public IMrlEnumScanner {
public:
    long HasNext() override;
    long pid() override;
    long Release() override;

private:
    std::vector<long> m_pids;
    size_t m_index = 0;
};

namespace mrlusb {
long ProductIdOf(const char* model);
bool OtherStallType(long productId);
} // namespace mrlusb
