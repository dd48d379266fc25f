#pragma once
// Descriptor vectors: one record as a u16 id, a u16 payload length and the payload, every multi-byte
// field most significant byte first, while the template keeps the record packed in host order.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brm::tpl {

static_assert(std::endian::native == std::endian::little, "records are kept in little-endian host order");

enum class FieldKind : uint8_t {
    kU8,    // one byte
    kU16,   // two bytes
    kU32,   // four bytes
    kRaw,   // `count` bytes copied as they are
    kLow16, // a u32 held, sent as its low 16 bits and two zero bytes; received from the first two
    kSlot,  // a 64-bit value held, sent as its low 32 bits and four bytes of its sign
    kByteInWord, // a u16 held whose high byte is 0: sent as 0 and its low byte; received from the second
    kGroup, // the fields after it are decoded only while `count` payload bytes remain for them
};

struct Field {
    FieldKind kind;
    uint16_t count = 1; // repeats; kRaw: bytes; kGroup: payload bytes the group needs
};

// Host and wire sizes of a field list.
unsigned HostSize(const std::vector<Field>& fields);
unsigned WireSize(const std::vector<Field>& fields);

// The records of one family and the two conversions.
class DescriptorCodec {
public:
    explicit DescriptorCodec(unsigned limit) : limit_(limit) {}

    // A record at `record`; `build` false: StructToVect refuses the id; `accept` false: VectToStruct
    // refuses it. An empty `receive` list accepts the id and changes nothing.
    void Add(uint16_t id, void* record, unsigned hostSize, bool build, std::vector<Field> send, bool accept,
             std::vector<Field> receive, bool clearOnReceive = false);

    // The vector length (payload + 4), 0 when the id is not built or the vector would be too long.
    unsigned StructToVect(uint16_t id, uint8_t* vec) const;
    // Decodes at most `available` payload bytes of the header's length; 1 when the id is accepted.
    int VectToStruct(const uint8_t* vec, unsigned available);
    unsigned Limit() const { return limit_; }

private:
    struct Entry {
        uint16_t id;
        uint8_t* record;
        unsigned hostSize;
        bool build;
        bool accept;
        bool clear;
        std::vector<Field> send;
        std::vector<Field> receive;
    };
    const Entry* Find(uint16_t id) const;

    unsigned limit_;
    std::vector<Entry> entries_;
};

// Host-order field access inside a packed record.
inline uint16_t Get16(const uint8_t* record, unsigned at) {
    uint16_t v;
    std::memcpy(&v, record + at, 2);
    return v;
}
inline uint32_t Get32(const uint8_t* record, unsigned at) {
    uint32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
}
inline void Put16(uint8_t* record, unsigned at, uint16_t v) {
    std::memcpy(record + at, &v, 2);
}
inline void Put32(uint8_t* record, unsigned at, uint32_t v) {
    std::memcpy(record + at, &v, 4);
}

} // namespace brm::tpl
