// Calibration profile blocks and their numbering.

#include "Profiles.h"

#include <cstring>

namespace brm::host {

int ProfileStore::IndexOf(unsigned type) {
    if (type >= 1 && type <= 4)
        return int(type - 1);
    if (type >= 13 && type <= 24)
        return int(type - 13 + 4);
    return -1;
}

bool ProfileStore::IsProfileType(unsigned type) { return IndexOf(type) >= 0; }

unsigned ProfileStore::FileIdOfType(unsigned type) {
    if (type == 1 || type == 2)
        return 256 + type - 1;
    if (type >= 13 && type <= 18)
        return 258 + type - 13;
    if (type == 3 || type == 4)
        return 264 + type - 3;
    if (type >= 19 && type <= 24)
        return 266 + type - 19;
    return 0;
}

unsigned ProfileStore::TypeOfFileId(unsigned fileId) {
    if (fileId == 256 || fileId == 257)
        return fileId - 256 + 1;
    if (fileId >= 258 && fileId <= 263)
        return fileId - 258 + 13;
    if (fileId == 264 || fileId == 265)
        return fileId - 264 + 3;
    if (fileId >= 266 && fileId <= 271)
        return fileId - 266 + 19;
    return 0;
}

uint8_t* ProfileStore::Profile(unsigned type) {
    const int i = IndexOf(type);
    return i < 0 ? nullptr : m_blocks[size_t(i)].data();
}

const uint8_t* ProfileStore::Profile(unsigned type) const {
    const int i = IndexOf(type);
    return i < 0 ? nullptr : m_blocks[size_t(i)].data();
}

int ProfileStore::Read(unsigned type, unsigned count, uint8_t* buffer, unsigned length) const {
    if (buffer != nullptr && length != 0)
        std::memset(buffer, 0, length);
    const uint8_t* block = Profile(type);
    if (block == nullptr || buffer == nullptr || length < count || count > kProfileBytes)
        return 0;
    std::memcpy(buffer, block, count);
    return 1;
}

int ProfileStore::Write(unsigned type, unsigned count, const uint8_t* buffer, unsigned length) {
    uint8_t* block = Profile(type);
    if (block == nullptr || buffer == nullptr || length < count || count > kProfileBytes)
        return 0;
    std::memcpy(block, buffer, count);
    return 1;
}

} // namespace brm::host
