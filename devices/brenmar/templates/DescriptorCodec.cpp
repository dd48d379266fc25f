#include "DescriptorCodec.h"

namespace brm::tpl {

namespace {

unsigned Width(const Field& f) {
    switch (f.kind) {
    case FieldKind::kU8:
        return 1;
    case FieldKind::kU16:
    case FieldKind::kByteInWord:
        return 2;
    case FieldKind::kU32:
    case FieldKind::kLow16:
        return 4;
    case FieldKind::kSlot:
        return 8;
    case FieldKind::kRaw:
    case FieldKind::kGroup:
        return 0;
    }
    return 0;
}

// Fields of a list one by one: kRaw as one field of `count` bytes, the others repeated.
template <class Visit> bool Walk(const std::vector<Field>& fields, Visit&& visit) {
    for (const Field& f : fields) {
        if (f.kind == FieldKind::kGroup) {
            if (!visit(f, f.count))
                return false;
            continue;
        }
        if (f.kind == FieldKind::kRaw) {
            if (!visit(f, f.count))
                return false;
            continue;
        }
        for (unsigned i = 0; i < f.count; ++i)
            if (!visit(f, Width(f)))
                return false;
    }
    return true;
}

void PutBig(uint8_t* at, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

uint64_t GetBig(const uint8_t* at, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = v << 8 | at[i];
    return v;
}

} // namespace

unsigned HostSize(const std::vector<Field>& fields) {
    unsigned n = 0;
    Walk(fields, [&n](const Field& f, unsigned width) {
        if (f.kind != FieldKind::kGroup)
            n += width;
        return true;
    });
    return n;
}

unsigned WireSize(const std::vector<Field>& fields) {
    return HostSize(fields);
}

void DescriptorCodec::Add(uint16_t id, void* record, unsigned hostSize, bool build, std::vector<Field> send,
                          bool accept, std::vector<Field> receive, bool clearOnReceive) {
    entries_.push_back(Entry{id, static_cast<uint8_t*>(record), hostSize, build, accept, clearOnReceive,
                             std::move(send), std::move(receive)});
}

const DescriptorCodec::Entry* DescriptorCodec::Find(uint16_t id) const {
    for (const Entry& e : entries_)
        if (e.id == id)
            return &e;
    return nullptr;
}

unsigned DescriptorCodec::StructToVect(uint16_t id, uint8_t* vec) const {
    vec[0] = uint8_t(id >> 8);
    vec[1] = uint8_t(id);
    const Entry* e = Find(id);
    if (e == nullptr || !e->build)
        return 0;
    if (4 + WireSize(e->send) > limit_ || HostSize(e->send) > e->hostSize)
        return 0;
    unsigned host = 0, wire = 4;
    Walk(e->send, [&](const Field& f, unsigned width) {
        const uint8_t* from = e->record + host;
        uint8_t* to = vec + wire;
        switch (f.kind) {
        case FieldKind::kGroup:
            return true;
        case FieldKind::kU8:
        case FieldKind::kRaw:
            std::memcpy(to, from, width);
            break;
        case FieldKind::kU16:
            PutBig(to, Get16(from, 0), 2);
            break;
        case FieldKind::kByteInWord:
            to[0] = 0;
            to[1] = uint8_t(Get16(from, 0));
            break;
        case FieldKind::kU32:
            PutBig(to, Get32(from, 0), 4);
            break;
        case FieldKind::kLow16:
            PutBig(to, Get32(from, 0) & 0xFFFF, 2);
            to[2] = to[3] = 0;
            break;
        case FieldKind::kSlot: {
            int64_t v;
            std::memcpy(&v, from, 8);
            PutBig(to, uint32_t(v), 4);
            std::memset(to + 4, v < 0 ? 0xFF : 0x00, 4);
            break;
        }
        }
        host += width;
        wire += width;
        return true;
    });
    const unsigned payload = wire - 4;
    vec[2] = uint8_t(payload >> 8);
    vec[3] = uint8_t(payload);
    return wire;
}

int DescriptorCodec::VectToStruct(const uint8_t* vec, unsigned available) {
    const uint16_t id = uint16_t(vec[0] << 8 | vec[1]);
    const unsigned length = unsigned(vec[2] << 8 | vec[3]);
    Entry* e = const_cast<Entry*>(Find(id));
    if (e == nullptr || !e->accept)
        return 0;
    if (HostSize(e->receive) > e->hostSize)
        return 0;
    if (e->clear)
        std::memset(e->record, 0, e->hostSize);
    long remainder = long(std::min(length, available));
    unsigned host = 0, wire = 4;
    Walk(e->receive, [&](const Field& f, unsigned width) {
        if (f.kind == FieldKind::kGroup)
            return remainder >= long(width);
        remainder -= long(width);
        if (remainder < 0)
            return false;
        const uint8_t* from = vec + wire;
        uint8_t* to = e->record + host;
        switch (f.kind) {
        case FieldKind::kGroup:
            break;
        case FieldKind::kU8:
        case FieldKind::kRaw:
            std::memcpy(to, from, width);
            break;
        case FieldKind::kU16:
            Put16(to, 0, uint16_t(GetBig(from, 2)));
            break;
        case FieldKind::kByteInWord:
            Put16(to, 0, from[1]);
            break;
        case FieldKind::kU32:
            Put32(to, 0, uint32_t(GetBig(from, 4)));
            break;
        case FieldKind::kLow16:
            Put32(to, 0, uint32_t(GetBig(from, 2)));
            break;
        case FieldKind::kSlot: {
            const int64_t v = int32_t(uint32_t(GetBig(from, 4)));
            std::memcpy(to, &v, 8);
            break;
        }
        }
        host += width;
        wire += width;
        return true;
    });
    return 1;
}

} // namespace brm::tpl
