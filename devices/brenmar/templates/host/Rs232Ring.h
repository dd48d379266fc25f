#pragma once
// The receive ring of the scanner's RS-232 port: bytes fetched from the scanner wait in it until
// the application takes them. Unread bytes are never overwritten: a fetch asks the scanner only for
// as many bytes as the ring has room for, and the rest stay waiting in the scanner.
//
// Held by the 24x, 23x, 22x and first-generation templates; used by `GetRs232Data`
// (from the status reads of `Poll` and `GetStatus`), `ScannerRs232Received` and the status bit
// "RS-232 data waiting". `ScannerRs232Send` of the 24x, 23x, 22x and 1xx (brm::tpl::Rs232Send) cuts
// its sends with Rs232SendLength.

#include <array>
#include <cstdint>
#include <functional>

namespace brm::host {

class Rs232Ring {
public:
    static constexpr unsigned kSize = 1024;
    // The 23x reads the scanner's bytes in chunks of this size.
    static constexpr unsigned kChunk = 128;

    unsigned Waiting() const { return m_count; }
    unsigned Room() const { return kSize - m_count; }
    bool Empty() const { return m_count == 0; }
    unsigned ReadIndex() const { return m_read; }
    unsigned WriteIndex() const { return m_write; }

    // Appends up to Room() bytes; answers how many were taken.
    unsigned Append(const uint8_t* data, unsigned length);
    // Delivers at most *length bytes into `dest`; *length becomes the number delivered. Always 1.
    int Take(uint8_t* dest, unsigned* length);

    // Reads `count` waiting bytes from the scanner with `read` (a buffer, a length and where the
    // bytes that came are counted; non-zero on success) in pieces of at most `chunk`, each asked for
    // once, as far as the ring has room. Only the bytes that came are kept, and a short answer ends
    // the fetch (the scanner reports the rest again). 1 when every read made succeeded (also when
    // there was no room for any), 0 at the first failed read.
    using Reader = std::function<int(uint8_t* buffer, unsigned length, unsigned* received)>;
    int Fetch(unsigned count, unsigned chunk, const Reader& read);

    // Starts the ring at a given index, as after earlier traffic.
    void ResetTo(unsigned index);

private:
    std::array<uint8_t, kSize> m_bytes{};
    unsigned m_read = 0;
    unsigned m_write = 0;
    unsigned m_count = 0;
    bool m_fullLogged = false;
};

// Bytes of one send: at most 100 go out.
constexpr unsigned kRs232SendLimit = 100;
inline unsigned Rs232SendLength(unsigned length) { return length < kRs232SendLimit ? length : kRs232SendLimit; }

} // namespace brm::host
