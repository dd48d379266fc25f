// Log ring segments of any contents: a ring attached to them, and a shared segment holding them
// opened for reading and for writing. Nothing may be read or written outside the bytes.

#include "Logging/SharedMemLog.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void Exercise(MemLogBase& ring) {
    const int64_t count = ring.RecordCount();
    for (int64_t i = 0; i < count && i < 64; ++i)
        i == 0 ? ring.GetFirstRecord() : ring.GetNextRecord();
    ring.GetLastRecord();
    ring.GetPrevRecord();
    ring.Append("a record of the fuzzer");
    ring.DumpLog("/dev/null");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(data, data + size);
    MemLogBase ring;
    if (ring.UseExistingMemory(block.data(), block.size()))
        Exercise(ring);

    static const std::string name = "IqaRingFuzzer" + std::to_string(getpid());
    const std::string segment = "/" + name;
    shm_unlink(segment.c_str());
    const int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0 && size > 0)
        (void)!pwrite(fd, data, size, 0);
    close(fd);
    {
        SharedMemLog reader(name.c_str());
        if (reader.OpenForReading())
            Exercise(reader);
    }
    {
        SharedMemLog writer(name.c_str());
        if (!writer.OpenForWriting(4, 32))
            __builtin_trap(); // a broken segment is rebuilt, never left unusable
        Exercise(writer);
    }
    shm_unlink(segment.c_str());
    sem_unlink(("//" + name + "Semaphore").c_str());
    return 0;
}
