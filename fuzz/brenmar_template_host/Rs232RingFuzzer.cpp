// Runs a sequence of fetches from a scanner port (whole, failing or short answers; an answer without
// bytes fails, as through the transport) and hand-outs to the application through the RS-232 ring,
// against a plain queue of the same capacity: every byte that came comes out once and in order,
// nothing else does, and a short answer is the fetch's last read.

#include "Rs232Ring.h"

#include "Check.h"

#include <cstdint>
#include <deque>
#include <vector>

using namespace brm::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rs232Ring ring;
    std::deque<uint8_t> model;
    uint8_t next = 0;
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : 0u; };
    if (size > 0)
        ring.ResetTo(byte() * 4u);
    while (at < size) {
        const unsigned op = byte();
        const unsigned amount = byte() | (byte() & 7u) << 8;
        if (op & 1u) {
            const unsigned chunk = (op & 2u) ? Rs232Ring::kChunk : Rs232Ring::kSize;
            const unsigned failAt = (op >> 2) & 3u;  // 0: every read succeeds
            // With bit 4 each read brings at most `cap` bytes, as a scanner answering short.
            const unsigned cap = (op & 16u) ? byte() : ~0u;
            unsigned reads = 0, brought = 0;
            bool ended = false;
            auto read = [&](uint8_t* buffer, unsigned length, unsigned* received) {
                Check(length <= chunk && length > 0, "reads are pieces of the chunk size");
                Check(!ended, "a short answer ends the fetch");
                if (++reads == failAt)
                    return 0;
                const unsigned n = length < cap ? length : cap;
                if (n == 0)
                    return 0;
                for (unsigned i = 0; i < n; ++i) {
                    buffer[i] = next;
                    model.push_back(next++);
                }
                // Past the answer the buffer holds a byte that is not the next one to come.
                for (unsigned i = n; i < length; ++i)
                    buffer[i] = uint8_t(next + 1);
                brought += n;
                ended = n < length;
                *received = n;
                return 1;
            };
            const int result = ring.Fetch(amount, chunk, read);
            Check(result == 0 || result == 1, "a fetch answers 0 or 1");
            Check(brought <= amount, "a fetch asks for no more than waits");
            Check(model.size() <= Rs232Ring::kSize, "the ring never holds more than its size");
        } else {
            std::vector<uint8_t> out(amount + 1, 0xEE);
            unsigned length = amount;
            Check(ring.Take(out.data(), &length) == 1, "a hand-out answers 1");
            Check(length <= amount, "a hand-out fits its room");
            Check(out[length] == 0xEE || length < amount, "nothing is written past the delivered bytes");
            for (unsigned i = 0; i < length; ++i) {
                Check(!model.empty() && out[i] == model.front(), "bytes come out once and in order");
                model.pop_front();
            }
            Check(length == amount || model.empty(), "a hand-out delivers all it has room for");
        }
        Check(ring.Waiting() == model.size(), "the waiting count is the bytes held");
    }
    return 0;
}
