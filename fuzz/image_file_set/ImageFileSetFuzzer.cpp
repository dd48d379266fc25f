// An image file set continued over existing files of any content, with items whose images are any
// bytes (read as TIFF to fill the records). Whatever the files held, the set must append whole
// records whose positions point inside the image files, behind what was there before.
//
// The input is a run of chunks: a tag byte, a 16-bit little-endian length, then that many bytes.
//   'N' needed image files: bits 0-3 of the first byte (front, rear, second front, second rear)
//   'X' an existing file: first byte 0-4 (".IDX", ".FIM", ".FI2", ".RIM", ".RI2"), then its content
//   'A' a new item          '0'-'3' an image of that storage type for the current item
//   'U' user data           'C' the current item is complete       'W' write now
//   'D' drop leading incomplete items

#include "ImageCapture/ImageFileSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const Extensions[5] = {".IDX", ".FIM", ".FI2", ".RIM", ".RI2"};

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellix-fuzz-set-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        return pattern;
    }();
    return folder;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return bytes;
    uint8_t buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    close(fd);
    return bytes;
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/SET";
    for (const char* extension : Extensions)
        unlink((path + extension).c_str());
    unlink((path + ".EOF").c_str());

    bool needed[4] = {true, true, false, false};
    std::vector<uint8_t> existing[5];
    struct Chunk {
        uint8_t tag;
        const uint8_t* bytes;
        size_t length;
    };
    std::vector<Chunk> chunks;
    for (size_t at = 0; at + 3 <= size && chunks.size() < 64;) {
        uint8_t tag = data[at];
        size_t length = data[at + 1] | size_t(data[at + 2]) << 8;
        at += 3;
        length = std::min(length, size - at);
        chunks.push_back({tag, data + at, length});
        at += length;
    }
    for (const Chunk& chunk : chunks) {
        if (chunk.tag == 'N' && chunk.length > 0)
            for (int i = 0; i < 4; ++i)
                needed[i] = chunk.bytes[0] >> i & 1;
        if (chunk.tag == 'X' && chunk.length > 0 && chunk.bytes[0] < 5) {
            existing[chunk.bytes[0]].assign(chunk.bytes + 1, chunk.bytes + chunk.length);
            int fd = open((path + Extensions[chunk.bytes[0]]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            Check(fd >= 0);
            Check(write(fd, chunk.bytes + 1, chunk.length - 1) == ssize_t(chunk.length - 1));
            close(fd);
        }
    }

    {
        ImageFileSet set(path, "SUB", "SET", "fuzz", 1);
        set.SetImageFilesNeeded(needed[0], needed[1], needed[2], needed[3]);
        uint64_t uid = 0;
        ImageFileSetItem* item = nullptr;
        for (const Chunk& chunk : chunks) {
            switch (chunk.tag) {
            case 'A':
                ++uid;
                item = set.AddItem(uid, static_cast<int64_t>(uid) * 7) ? set.GetItem(uid) : nullptr;
                break;
            case '0':
            case '1':
            case '2':
            case '3':
                if (item)
                    item->SetImage(static_cast<StorageFileTypes>(chunk.tag - '0'), ImageColorTypeBitonal, chunk.bytes,
                                   chunk.length);
                break;
            case 'U':
                if (item)
                    item->SetBinData(chunk.bytes, chunk.length);
                break;
            case 'C':
                if (item)
                    item->SetItemImagesComplete();
                item = nullptr; // the writer may take it from here on
                break;
            case 'W':
                set.Write();
                item = nullptr;
                break;
            case 'D':
                set.DiscardIncompleteItems();
                item = nullptr;
                break;
            default:
                break;
            }
        }
        // Whatever stays incomplete is dropped; everything complete must reach the files.
        set.Close(true);
        for (size_t round = 0; round <= chunks.size() + 1 && !set.WritingComplete(); ++round) {
            Check(set.Write());
            set.DiscardIncompleteItems();
        }
        Check(set.WritingComplete());
    }

    // Index file: what was there (or the header), then whole records.
    // The files are opened only to write an item: when the index file did not grow, nothing may
    // have touched any file.
    std::vector<uint8_t> index = ReadAll(path + ".IDX");
    Check(index.size() >= existing[0].size() && std::equal(existing[0].begin(), existing[0].end(), index.begin()));
    if (index.size() == existing[0].size()) {
        for (int file = 1; file < 5; ++file)
            Check(ReadAll(path + Extensions[file]) == existing[file]);
        return 0;
    }
    size_t base = existing[0].empty() ? 512 : existing[0].size();
    Check(index.size() > base && (index.size() - base) % 512 == 0);

    // Slots of the image files in storage-file-type order, with their position and length fields.
    const size_t positions[4] = {5, 309, 14, 334};
    const size_t lengths[4] = {9, 313, 18, 338};
    const bool neededByType[4] = {needed[0], needed[2], needed[1], needed[3]};
    for (int type = 0; type < 4; ++type) {
        std::vector<uint8_t> file = ReadAll(path + Extensions[1 + type]);
        const std::vector<uint8_t>& before = existing[1 + type];
        if (!neededByType[type])
            continue;
        size_t fileBase = before.empty() ? 512 : before.size();
        Check(file.size() >= fileBase);
        Check(std::equal(before.begin(), before.end(), file.begin()));
        for (size_t record = base; record < index.size(); record += 512) {
            uint32_t position = U32(index, record + positions[type]);
            uint32_t length = U32(index, record + lengths[type]);
            if (position == 0xFFFFFFFFu || position == 0)
                continue;
            Check(position >= fileBase && uint64_t(position) + length <= file.size());
        }
    }
    return 0;
}
