#include "Logging/QdrLogger.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace QDR::Logging;

namespace {

struct LocalRing {
    std::vector<uint8_t> memory;
    uint32_t lockWord = 0;
    MemoryLogger logger;
    explicit LocalRing(uint32_t count = 1000, uint32_t length = 256)
        : memory(MemoryLogger::GetSizeOfMemoryRequired(count, length)) {
        logger.UseUninitializedNewMemory(memory.data(), memory.size(), count, length,
                                         reinterpret_cast<std::atomic<uint32_t>*>(&lockWord));
    }
    std::string Print() {
        std::ostringstream out;
        logger.OutputLoggingToStream(out);
        return out.str();
    }
};

} // namespace

TEST(MemoryLoggerCore, FirstRecordLandsInSlotZeroAndPrintsAsNewest) {
    LocalRing ring;
    ASSERT_TRUE(ring.logger.LogStr(1'000'000, 7, 0xabc, 2, "hello"));
    EXPECT_TRUE(ring.logger.EntryHasData(999));
    EXPECT_FALSE(ring.logger.EntryHasData(0));
    EXPECT_EQ(ring.logger.GetEntryPtrByIndexFromOldest(999), ring.memory.data() + 32);
    std::string line = ring.Print();
    EXPECT_NE(line.find(" 0000000007 0x0000000000000abc     hello\n"), std::string::npos) << line;
}

TEST(CallLoggerCore, EntryAndExitLinesNestAndCarryTheResult) {
    pellix::test::ScopedRingName name("PxTestCore");
    CoreSharedLogger shared(name.c_str(), 1000, 256);
    CoreLogger log(&shared);
    {
        auto call = log.GetCallLogger("Foo", 7, std::string("abc"));
        log.Log("Count: ", 3, " of ", 4);
        call.Return(true);
    }
    std::ostringstream out;
    shared.m_MemoryLogger.OutputLoggingToStream(out);
    std::string text = out.str();
    EXPECT_NE(text.find(" -> Foo(7, abc)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   Count: 3 of 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" <- Foo(7, abc) returned true\n"), std::string::npos) << text;
}
