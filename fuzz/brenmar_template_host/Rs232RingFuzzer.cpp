// Runs a sequence of fetches from a scanner port and hand-outs to the application through the
// RS-232 ring, against a plain queue of the same capacity: every byte comes out once and in order.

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
            unsigned reads = 0;
            const int result = ring.Fetch(amount, chunk, [&](uint8_t* buffer, unsigned length) {
                Check(length <= chunk && length > 0, "reads are pieces of the chunk size");
                if (++reads == failAt)
                    return 0;
                for (unsigned i = 0; i < length; ++i) {
                    buffer[i] = next;
                    model.push_back(next++);
                }
                return 1;
            });
            Check(result == 0 || result == 1, "a fetch answers 0 or 1");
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
