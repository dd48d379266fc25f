// The RS-232 receive ring: fetches from the scanner, hand-outs to the application, and a full ring.

#include "BrenmarTestSupport.h"

#include "Rs232Ring.h"

#include <algorithm>
#include <numeric>
#include <vector>

using namespace brm::host;

namespace {

// A scanner port holding bytes 0, 1, 2, ... that hands them out in the order read; the reads listed
// in `answers` bring at most that many bytes. As through the transport, an answer without bytes is
// a failed read.
struct Port {
    std::vector<unsigned> reads;
    uint8_t next = 0;
    int failAt = 0;
    std::vector<unsigned> answers;
    Rs232Ring::Reader Reader() {
        return [this](uint8_t* buffer, unsigned length, unsigned* received) {
            reads.push_back(length);
            if (failAt == int(reads.size()))
                return 0;
            const size_t k = reads.size() - 1;
            const unsigned n = k < answers.size() ? std::min(length, answers[k]) : length;
            if (n == 0)
                return 0;
            // Past the bytes that came the buffer holds what was there before.
            std::fill(buffer, buffer + length, uint8_t(0xEE));
            for (unsigned i = 0; i < n; ++i)
                buffer[i] = next++;
            *received = n;
            return 1;
        };
    }
};

std::vector<uint8_t> TakeAll(Rs232Ring& ring, unsigned room) {
    std::vector<uint8_t> out(room + 1, 0xEE);
    unsigned length = room;
    EXPECT_EQ(ring.Take(out.data(), &length), 1);
    out.resize(length);
    return out;
}

TEST(Rs232Ring, FetchedBytesComeOutInOrder) {
    Rs232Ring ring;
    Port port;
    ASSERT_EQ(ring.Fetch(300, Rs232Ring::kChunk, port.Reader()), 1);
    EXPECT_EQ(port.reads, (std::vector<unsigned>{128, 128, 44}));
    EXPECT_EQ(ring.Waiting(), 300u);
    EXPECT_FALSE(ring.Empty());
    std::vector<uint8_t> first = TakeAll(ring, 10);
    EXPECT_EQ(first, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ring.Waiting(), 290u);
    const std::vector<uint8_t> rest = TakeAll(ring, 1000);
    ASSERT_EQ(rest.size(), 290u);
    EXPECT_EQ(rest.front(), 10);
    EXPECT_EQ(rest.back(), uint8_t(299));
    EXPECT_TRUE(TakeAll(ring, 100).empty());

    // The 24x reads what waits in one piece.
    Port one;
    ASSERT_EQ(ring.Fetch(20, Rs232Ring::kSize, one.Reader()), 1);
    EXPECT_EQ(one.reads, (std::vector<unsigned>{20}));
    EXPECT_EQ(TakeAll(ring, 100).size(), 20u);
}

TEST(Rs232Ring, BytesWrapAroundTheEndOfTheRing) {
    Rs232Ring ring;
    ring.ResetTo(1000);
    std::vector<uint8_t> chunk(50);
    std::iota(chunk.begin(), chunk.end(), 0);
    ASSERT_EQ(ring.Append(chunk.data(), 50), 50u);
    EXPECT_EQ(ring.WriteIndex(), 26u);
    EXPECT_EQ(ring.ReadIndex(), 1000u);
    EXPECT_EQ(TakeAll(ring, 100), chunk);
    EXPECT_EQ(ring.ReadIndex(), 26u);

    ring.ResetTo(1024 - 10);
    ASSERT_EQ(ring.Append(chunk.data(), 10), 10u);
    EXPECT_EQ(ring.WriteIndex(), 0u);  // an index of 1,024 becomes 0
    EXPECT_EQ(TakeAll(ring, 10).size(), 10u);
    EXPECT_EQ(ring.ReadIndex(), 0u);
}

TEST(Rs232Ring, AFullRingLeavesTheRestWithTheScanner) {
    Rs232Ring ring;
    Port port;
    ASSERT_EQ(ring.Fetch(1000, Rs232Ring::kChunk, port.Reader()), 1);
    ASSERT_EQ(ring.Fetch(100, Rs232Ring::kChunk, port.Reader()), 1);
    EXPECT_EQ(ring.Waiting(), 1024u);  // exactly full, not empty
    EXPECT_EQ(port.reads.back(), 24u);
    const size_t readsBefore = port.reads.size();
    ASSERT_EQ(ring.Fetch(76, Rs232Ring::kChunk, port.Reader()), 1);
    EXPECT_EQ(port.reads.size(), readsBefore);  // nothing asked of the scanner

    std::vector<uint8_t> out = TakeAll(ring, 2000);
    ASSERT_EQ(out.size(), 1024u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], uint8_t(i)) << i;  // nothing overwritten
    ASSERT_EQ(ring.Fetch(76, Rs232Ring::kChunk, port.Reader()), 1);
    EXPECT_EQ(TakeAll(ring, 100).front(), uint8_t(1024));
}

TEST(Rs232Ring, AFailedReadKeepsWhatCameBefore) {
    Rs232Ring ring;
    Port port;
    port.failAt = 2;
    EXPECT_EQ(ring.Fetch(300, Rs232Ring::kChunk, port.Reader()), 0);
    EXPECT_EQ(port.reads.size(), 2u);
    EXPECT_EQ(ring.Waiting(), 128u);
}

// Each chunk is asked for once; only the bytes that came are kept, and a short answer ends the
// fetch, leaving the rest with the scanner for its next report. An answer without bytes is a failed
// read, which ends the fetch with 0.
TEST(Rs232Ring, AShortAnswerKeepsOnlyTheBytesThatCameAndAsksNoMore) {
    struct Case {
        const char* what;
        unsigned count, chunk;
        std::vector<unsigned> answers;
        std::vector<unsigned> reads;
        unsigned kept;
        int result;
    };
    const Case cases[] = {
        {"whole chunks", 300, Rs232Ring::kChunk, {}, {128, 128, 44}, 300, 1},
        {"short at once", 20, Rs232Ring::kSize, {8}, {20}, 8, 1},
        {"short chunk", 300, Rs232Ring::kChunk, {100}, {128}, 100, 1},
        {"short later", 300, Rs232Ring::kChunk, {128, 5}, {128, 128}, 133, 1},
        {"nothing at first", 20, Rs232Ring::kSize, {0}, {20}, 0, 0},
        {"nothing later", 300, Rs232Ring::kChunk, {128, 0}, {128, 128}, 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rs232Ring ring;
        Port port;
        port.answers = c.answers;
        EXPECT_EQ(ring.Fetch(c.count, c.chunk, port.Reader()), c.result);
        EXPECT_EQ(port.reads, c.reads);
        ASSERT_EQ(ring.Waiting(), c.kept);
        const std::vector<uint8_t> out = TakeAll(ring, 1024);
        ASSERT_EQ(out.size(), c.kept);
        for (unsigned i = 0; i < c.kept; ++i)
            ASSERT_EQ(out[i], uint8_t(i)) << i;
    }
}

TEST(Rs232Ring, SendsAreCutTo100Bytes) {
    EXPECT_EQ(Rs232SendLength(0), 0u);
    EXPECT_EQ(Rs232SendLength(100), 100u);
    EXPECT_EQ(Rs232SendLength(150), 100u);
}

} // namespace
