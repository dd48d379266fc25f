#pragma once
// The TIFF tag editor's state and the pieces the header information writers share with it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brm::tiff {

struct TiffTagEntry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;
    uint8_t* data;
};

constexpr int kTagListSize = 35;

extern TiffTagEntry TiffTagSaveStruct[kTagListSize];
extern int TiffTagIndex;
extern int TiffTagsPage;
extern char TiffTagsInputFile[256];
extern int TiffTagType;
extern uint64_t TiffTagCount;

// One edit at a time: every editor operation holds it.
std::recursive_mutex& EditorLock();

// Element size of types 1 to 5, else 0.
int TagElementSize(int type);
// count x element size, or UINT64_MAX when it does not fit.
uint64_t TagDataSize(int type, uint64_t count);
// A data copy: size + 8 bytes, the first size + 4 zeroed, the data behind.
uint8_t* NewDataCopy(const uint8_t* data, uint64_t size);
// Releases every data copy and empties the list.
void ReleaseTagList();
// Stored elements of a Motorola file to Intel order (and back: the same swap).
void SwapTagData(uint8_t* data, int type, uint64_t count);

// The directory of one page, read through the 2048-byte buffer.
struct Directory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2048 + 16);
    size_t valid = 0;
    int order = 0;
    uint64_t offset = 0;
    int entries = 0;
    const uint8_t* Entry(int i) const { return bytes.data() + 2 + 12 * i; }
};
// 0, 3 not a TIFF (or, with intelOnly, not an Intel one), 4 the walk failed.
int WalkToPage(int fd, int page, Directory& directory, bool intelOnly = false);
// The value convention of an entry of at most four data bytes: its field in Intel order.
uint64_t IntelValue(const uint8_t* field, int type, int order);
// The entry's data copy from the file, in Intel order; 0, 7 no memory, 8 unreadable.
int ReadDataCopy(int fd, const uint8_t* entry, int order, uint64_t size, uint8_t** copy);

} // namespace brm::tiff
