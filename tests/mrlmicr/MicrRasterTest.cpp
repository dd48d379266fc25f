// The byte-buffer facade: the contiguous, chained and file-backed buffers, their storage and the raster
// that owns one of them and converts between the kinds.
#include "MicrFixture.h"
#include "Raster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace mrlmicr::test {
namespace {

using namespace rst;

std::vector<uint8_t> Counting(size_t n, uint8_t from = 1) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), from);
    return bytes;
}

CMrlVectorBuffer* VectorOf(const std::vector<uint8_t>& bytes) {
    auto* buffer = new CMrlVectorBuffer;
    EXPECT_TRUE(buffer->Copy(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return buffer;
}

// Everything the buffer holds from its start, read through its own interface.
std::vector<uint8_t> Contents(CMrlBufferBase& buffer) {
    std::vector<uint8_t> bytes(buffer.GetSize());
    if (bytes.empty() || !buffer.Seek(0, 0))
        return {};
    bytes.resize(buffer.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

std::vector<uint8_t> Contents(CMrlRaster& raster) {
    std::vector<uint8_t> bytes(raster.GetSize());
    if (bytes.empty() || !raster.Seek(0, 0))
        return {};
    bytes.resize(raster.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// A list of blocks of the given sizes, holding 1, 2, 3, ... over all of them.
CMrlListBuffer* ListOf(std::initializer_list<size_t> sizes) {
    auto* list = new CMrlListBuffer;
    uint8_t next = 1;
    for (size_t size : sizes) {
        CMrlBufferBase* block = VectorOf(Counting(size, next));
        next = static_cast<uint8_t>(next + size);
        EXPECT_TRUE(list->Put(block));
        EXPECT_EQ(block, nullptr);
    }
    return list;
}

// ---- storage ----

TEST(RasterStorage, LargeRequestsComeFromTheSystemHeapAndAreRecorded) {
    CMrlAllocator allocator;
    EXPECT_EQ(allocator.GetThreshold(), 102400u);
    uint8_t* small = allocator.allocate(102400);
    uint8_t* large = allocator.allocate(102401);
    uint8_t* none = allocator.allocate(-5);  // counts as 0
    EXPECT_FALSE(allocator.IsHeapBlock(small));
    EXPECT_TRUE(allocator.IsHeapBlock(large));
    EXPECT_FALSE(allocator.IsHeapBlock(none));
    allocator.deallocate(large);
    EXPECT_FALSE(allocator.IsHeapBlock(large)) << "freed blocks leave the list";
    allocator.deallocate(small);
    allocator.deallocate(none);
    allocator.allocate(200000);  // a block still held goes with the allocator

    CMrlVector vector;
    vector.resize(3);
    vector.data()[0] = 7;
    vector.resize(200000);
    EXPECT_EQ(vector.data()[0], 7) << "growing keeps the bytes";
    EXPECT_EQ(vector.data()[199999], 0) << "new bytes are 0";
    EXPECT_TRUE(vector.allocator().IsHeapBlock(vector.data()));
    vector.clear();
    EXPECT_EQ(vector.size(), 0u);
    EXPECT_EQ(vector.capacity(), 200000u);
}

// ---- contiguous buffer ----

TEST(RasterVectorBuffer, SeeksClampToTheArrayAndTellTheDistanceCovered) {
    CMrlVectorBuffer buffer;
    EXPECT_FALSE(buffer.Seek(0, 0)) << "an empty array cannot seek";
    ASSERT_TRUE(buffer.SetSize(10));
    struct Case {
        const char* name;
        long start, offset;
        int origin;
        bool ok;
        size_t position;
        uint32_t moved;
    } cases[] = {
        {"by -20 from the current position", 4, -20, 1, true, 0, 4},
        {"by -20 from the start", 4, -20, 0, true, 0, 0},
        {"by 3 from the current position", 4, 3, 1, true, 7, 3},
        {"past the end", 4, 30, 1, true, 10, 6},
        {"back from the end", 4, -3, 2, true, 7, 3},
        {"beyond the end from the end", 4, 5, 2, true, 10, 0},
        {"to the start", 4, 2, 0, true, 2, 2},
        {"origin 3", 4, 0, 3, false, 4, 99},
        {"origin -1", 4, 0, -1, false, 4, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(buffer.Seek(c.start, 0));
        uint32_t moved = 99;
        EXPECT_EQ(buffer.Seek(c.offset, c.origin, &moved), c.ok);
        EXPECT_EQ(buffer.Position(), c.position);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(buffer.RestSize(), 10 - c.position);
    }
}

// Offsets at the ends of their range: no sum wraps, each seek ends where its direction leads.
TEST(RasterSeeks, ExtremeOffsetsEndAtTheFarEnd) {
    constexpr long kMax = std::numeric_limits<long>::max(), kMin = std::numeric_limits<long>::min();
    struct Case {
        long offset;
        int origin;
        uint32_t rest;
    } cases[] = {{kMax, 1, 0}, {kMax, 0, 0}, {kMax, 2, 0}, {kMin, 1, 10}, {kMin, 2, 10}, {kMin, 0, 10}};
    CMrlVectorBuffer vector;
    ASSERT_TRUE(vector.SetSize(10));
    std::unique_ptr<CMrlListBuffer> list(ListOf({3, 4, 3}));
    for (const Case& c : cases) {
        for (CMrlBufferBase* buffer : {static_cast<CMrlBufferBase*>(&vector), static_cast<CMrlBufferBase*>(list.get())}) {
            SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin) + " in type " +
                         std::to_string(buffer->GetBufferTypeID()));
            ASSERT_TRUE(buffer->Seek(5, 0));
            uint32_t moved = 99;
            EXPECT_TRUE(buffer->Seek(c.offset, c.origin, &moved));
            EXPECT_EQ(buffer->RestSize(), c.rest);
        }
    }
}

TEST(RasterVectorBuffer, ReadsWritesAndCopiesStayInsideTheArray) {
    CMrlVectorBuffer buffer;
    uint8_t out[16] = {};
    EXPECT_EQ(buffer.Read(out, 4), 0u) << "empty";
    EXPECT_EQ(buffer.GetPtr(), nullptr);
    EXPECT_FALSE(buffer.Copy(nullptr, 4));
    const std::vector<uint8_t> bytes = Counting(8);
    EXPECT_FALSE(buffer.Copy(bytes.data(), 0));
    ASSERT_TRUE(buffer.Copy(bytes.data(), 8));
    EXPECT_EQ(buffer.Position(), 0u);
    EXPECT_EQ(buffer.Read(nullptr, 4), 0u);
    EXPECT_EQ(buffer.Read(out, 5), 5u);
    EXPECT_EQ(buffer.PopRead(out + 5, 16), 3u) << "only what lies after the position";
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), bytes);
    EXPECT_EQ(buffer.Read(out, 1), 0u) << "at the end";
    const uint8_t patch[4] = {90, 91, 92, 93};
    ASSERT_TRUE(buffer.Seek(-2, 2));
    EXPECT_EQ(buffer.Write(patch, 4), 2u) << "writing never grows the array";
    EXPECT_EQ(buffer.GetSize(), 8u);
    EXPECT_EQ(buffer.At(6), 90);
    EXPECT_EQ(buffer.At(7), 91);
    buffer.At(0) = 50;
    EXPECT_EQ(buffer.GetPtr()[0], 50);
    EXPECT_THROW(buffer.At(8), std::out_of_range);
    EXPECT_EQ(buffer.Pop(), nullptr);

    CMrlVectorBuffer copy;
    copy = buffer;
    EXPECT_EQ(Contents(copy), Contents(buffer));
    EXPECT_NE(copy.GetPtr(), buffer.GetPtr());

    // SetSize keeps the bytes it keeps, zeroes new ones and rewinds; 0 empties, the capacity stays.
    ASSERT_TRUE(buffer.Seek(3, 0));
    ASSERT_TRUE(buffer.SetSize(12));
    EXPECT_EQ(buffer.Position(), 0u);
    EXPECT_EQ(buffer.At(1), 2);
    EXPECT_EQ(buffer.At(11), 0);
    ASSERT_TRUE(buffer.SetSize(0));
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetPtr(), nullptr);
    EXPECT_EQ(buffer.Vector().capacity(), 12u);
}

TEST(RasterVectorBuffer, PutAppendsAnotherBufferOfAnyKindAndDestroysIt) {
    CMrlVectorBuffer buffer;
    CMrlBufferBase* none = nullptr;
    EXPECT_FALSE(buffer.Put(none));
    CMrlBufferBase* empty = new CMrlVectorBuffer;
    EXPECT_TRUE(buffer.Put(empty)) << "an empty source into an empty buffer";
    EXPECT_EQ(empty, nullptr);
    CMrlBufferBase* first = VectorOf(Counting(3, 1));
    ASSERT_TRUE(buffer.Put(first));
    EXPECT_EQ(first, nullptr);
    CMrlBufferBase* chained = ListOf({2, 3});  // 1..5
    static_cast<CMrlListBuffer*>(chained)->Seek(0, 2);  // read from its start all the same
    ASSERT_TRUE(buffer.Put(chained));
    EXPECT_EQ(chained, nullptr);
    EXPECT_EQ(Contents(buffer), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 5}));
    empty = new CMrlVectorBuffer;
    EXPECT_FALSE(buffer.Put(empty)) << "an empty source reports whether this buffer is empty";
    EXPECT_EQ(empty, nullptr);
}

// ---- chained buffer ----

TEST(RasterListBuffer, ReadsAndWritesRunAcrossTheBlocks) {
    std::unique_ptr<CMrlListBuffer> list(ListOf({3, 4, 2}));
    EXPECT_EQ(list->GetSize(), 9u);
    EXPECT_EQ(list->Sum(), 9u);
    EXPECT_EQ(list->RestSize(), 9u);
    uint8_t out[12] = {};
    EXPECT_EQ(list->Read(out, 5), 5u);
    EXPECT_EQ(list->RestSize(), 4u);
    EXPECT_EQ(list->Read(out + 5, 12), 4u) << "the blocks are exhausted";
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), Counting(9));
    const uint8_t over[5] = {70, 71, 72, 73, 74};
    ASSERT_TRUE(list->Seek(2, 0));
    EXPECT_EQ(list->Write(over, 5), 5u);
    EXPECT_EQ(Contents(*list), (std::vector<uint8_t>{1, 2, 70, 71, 72, 73, 74, 8, 9}));
    ASSERT_TRUE(list->Seek(-1, 2));
    EXPECT_EQ(list->Write(over, 5), 1u) << "writing never grows the chain";
    EXPECT_EQ(list->GetSize(), 9u);

    // Seeking moves block by block and tells what it covered.
    struct Case {
        long offset;
        int origin;
        uint32_t moved;
        uint32_t rest;
    } seeks[] = {{5, 0, 5, 4}, {-2, 1, 2, 6}, {-20, 1, 3, 9}, {20, 1, 9, 0}, {-4, 2, 4, 4}, {0, 2, 0, 0}};
    for (const auto& s : seeks) {
        uint32_t moved = 99;
        EXPECT_TRUE(list->Seek(s.offset, s.origin, &moved));
        EXPECT_EQ(moved, s.moved) << s.offset << " from " << s.origin;
        EXPECT_EQ(list->RestSize(), s.rest) << s.offset << " from " << s.origin;
    }
    EXPECT_FALSE(list->Seek(0, 3));
    EXPECT_FALSE(CMrlListBuffer().Seek(0, 0));
}

TEST(RasterListBuffer, PopReadConsumesFromTheFirstBlockOnly) {
    std::unique_ptr<CMrlListBuffer> list(ListOf({3, 4, 2}));
    uint8_t out[9] = {};
    EXPECT_EQ(list->PopRead(out, 4), 4u);
    EXPECT_EQ(list->BlockCount(), 2u) << "the block read through is gone";
    EXPECT_EQ(list->GetSize(), 5u);
    ASSERT_TRUE(list->Seek(5, 0));  // into the last block
    EXPECT_EQ(list->PopRead(out, 4), 0u) << "not at the first block";
    ASSERT_TRUE(list->Seek(1, 0));
    EXPECT_EQ(list->PopRead(out + 4, 9), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), Counting(9));
    EXPECT_EQ(list->GetSize(), 0u);
    EXPECT_EQ(list->BlockCount(), 0u);
}

// A first block already read through (by a read or a seek) goes with the next pop-read: the size
// never claims more bytes than the blocks hold, so a copy of the whole never reads past them.
TEST(RasterListBuffer, PopReadAfterAReadNeverLeavesTheSizePastTheBlocks) {
    for (bool bySeek : {false, true}) {
        auto* list = ListOf({10, 10});
        uint8_t out[20] = {};
        if (bySeek)
            ASSERT_TRUE(list->Seek(10, 0));
        else
            ASSERT_EQ(list->Read(out, 10), 10u);
        EXPECT_EQ(list->PopRead(out, 5), 5u) << bySeek;
        EXPECT_EQ(list->BlockCount(), 1u) << bySeek;
        EXPECT_LE(list->GetSize(), list->Sum()) << bySeek;
        CMrlRaster source, copy;
        source.Attach(list);
        copy = source;
        EXPECT_EQ(copy.GetSize(), source.GetSize()) << bySeek;
        EXPECT_LE(copy.GetSize(), 10u) << bySeek;
    }
}

TEST(RasterListBuffer, SizingPoppingAndMergingKeepTheBytesInOrder) {
    std::unique_ptr<CMrlListBuffer> list(ListOf({3, 4, 2}));
    ASSERT_TRUE(list->SetSize(5));  // cut inside the second block, the third destroyed
    EXPECT_EQ(list->BlockCount(), 2u);
    EXPECT_EQ(Contents(*list), Counting(5));
    ASSERT_TRUE(list->SetSize(8));  // one zero block appended
    EXPECT_EQ(list->BlockCount(), 3u);
    EXPECT_EQ(Contents(*list), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    ASSERT_TRUE(list->SetSize(3));
    EXPECT_EQ(list->BlockCount(), 1u);

    std::unique_ptr<CMrlListBuffer> three(ListOf({3, 4, 2}));
    CMrlBufferBase* empty = new CMrlVectorBuffer;
    EXPECT_TRUE(three->Put(empty));
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(three->BlockCount(), 3u) << "an empty block is not kept";
    std::unique_ptr<CMrlBufferBase> first(three->Pop());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Contents(*first), Counting(3));
    EXPECT_EQ(three->GetSize(), 6u);
    uint8_t* merged = three->GetPtr();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(three->BlockCount(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(merged, merged + 6), Counting(6, 4));
    EXPECT_EQ(three->GetPtr(), merged) << "a single contiguous block is its own address";
    ASSERT_TRUE(three->SetSize(0));
    EXPECT_EQ(three->GetPtr(), nullptr);
    EXPECT_EQ(three->Pop(), nullptr);
}

// ---- file-backed buffer ----

class RasterFileBuffer : public MicrTest {};

TEST_F(RasterFileBuffer, ATemporaryFileHoldsTheBytesAndGoesWithTheBuffer) {
    std::string path;
    {
        CMrlFileBuffer file;
        EXPECT_FALSE(file.Seek(0, 0)) << "nothing to seek while the size is 0";
        ASSERT_TRUE(file.SetSize(6));
        path = file.GetPath();
        char folder[1024] = "";
        GetTempPath(sizeof folder, folder);
        EXPECT_EQ(path.rfind(std::string(folder) + "CA", 0), 0u) << path;
        EXPECT_TRUE(std::filesystem::exists(path));
        const std::vector<uint8_t> bytes = Counting(6, 10);
        EXPECT_EQ(file.Write(bytes.data(), 10), 6u) << "at most the size";
        EXPECT_EQ(file.RestSize(), 0u);
        EXPECT_EQ(file.GetPtr(), nullptr);
        EXPECT_EQ(file.Pop(), nullptr);
        EXPECT_EQ(Contents(file), bytes);
        uint32_t moved = 0;
        ASSERT_TRUE(file.Seek(-4, 2, &moved));
        EXPECT_EQ(moved, 4u);
        uint8_t two[2];
        EXPECT_EQ(file.Read(two, 2), 2u);
        EXPECT_EQ(two[0], 12);
        ASSERT_TRUE(file.Seek(-50, 1));
        EXPECT_EQ(file.RestSize(), 6u) << "a negative target becomes 0";

        // Blocks of every kind go behind the content; the position comes back.
        CMrlBufferBase* vector = VectorOf({1, 2});
        ASSERT_TRUE(file.Put(vector));
        EXPECT_EQ(vector, nullptr);
        auto* other = new CMrlFileBuffer;
        ASSERT_TRUE(other->SetSize(3));
        const uint8_t three[3] = {7, 8, 9};
        ASSERT_EQ(other->Write(three, 3), 3u);
        const std::string otherPath = other->GetPath();
        EXPECT_NE(otherPath, path);
        CMrlBufferBase* block = other;
        ASSERT_TRUE(file.Put(block));
        EXPECT_EQ(block, nullptr);
        EXPECT_FALSE(std::filesystem::exists(otherPath)) << "the destroyed block's file is gone";
        EXPECT_EQ(file.RestSize(), 11u);
        EXPECT_EQ(Contents(file), (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 1, 2, 7, 8, 9}));
        CMrlBufferBase* none = nullptr;
        EXPECT_FALSE(file.Put(none));
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file is deleted with the buffer";
}

// A position past the size holds nothing to read or write: the file never grows beyond the size for it.
TEST_F(RasterFileBuffer, SeekingFarPastTheSizeNeitherGrowsTheFileNorWraps) {
    CMrlFileBuffer file;
    ASSERT_TRUE(file.SetSize(10));
    const std::vector<uint8_t> bytes = Counting(10);
    ASSERT_EQ(file.Write(bytes.data(), 10), 10u);
    constexpr long kFar = 64L << 20;
    uint32_t moved = 0;
    ASSERT_TRUE(file.Seek(kFar, 0, &moved));
    EXPECT_EQ(file.RestSize(), 0u);
    EXPECT_LE(std::filesystem::file_size(file.GetPath()), 10u);
    uint8_t out[4] = {};
    EXPECT_EQ(file.Read(out, 4), 0u);
    ASSERT_TRUE(file.Seek(-kFar + 6, 1)) << "the position is kept: coming back lands inside";
    EXPECT_EQ(file.RestSize(), 4u);
    EXPECT_EQ(file.Read(out, 4), 4u);
    EXPECT_EQ(out[0], 7);
    ASSERT_TRUE(file.Seek(5, 0));
    ASSERT_TRUE(file.Seek(std::numeric_limits<long>::max(), 1));
    EXPECT_EQ(file.RestSize(), 0u) << "no sum wraps to a position before the end";
    ASSERT_TRUE(file.Seek(std::numeric_limits<long>::min(), 2));
    EXPECT_EQ(file.RestSize(), 10u);
    EXPECT_EQ(Contents(file), bytes);
    EXPECT_LE(std::filesystem::file_size(file.GetPath()), 10u);
}

// Sizes count in 32 bits: a block that would carry a buffer past 2^32 - 1 bytes is refused and stays
// with its caller, the buffer as it was. A file block holds its size without the bytes, so the limit
// is reached cheaply.
TEST_F(RasterFileBuffer, NoBufferGrowsPastThirtyTwoBitsByTakingABlock) {
    constexpr uint32_t kNearlyFull = std::numeric_limits<uint32_t>::max() - 10;
    // Into a chain: refused before the chain's size could wrap.
    {
        CMrlListBuffer list;
        auto* huge = new CMrlFileBuffer;
        ASSERT_TRUE(huge->SetSize(kNearlyFull));
        CMrlBufferBase* first = huge;
        ASSERT_TRUE(list.Put(first));
        CMrlBufferBase* block = VectorOf(Counting(100));
        ASSERT_FALSE(list.Put(block)) << "the size would wrap to " << list.GetSize();
        ASSERT_NE(block, nullptr) << "left with its caller";
        EXPECT_EQ(Contents(*block), Counting(100));
        delete block;
        EXPECT_EQ(list.GetSize(), kNearlyFull);
        EXPECT_EQ(list.BlockCount(), 1u);
        block = VectorOf(Counting(10));
        EXPECT_TRUE(list.Put(block)) << "what still fits is taken";
        EXPECT_EQ(list.GetSize(), std::numeric_limits<uint32_t>::max());
        CMrlRaster raster;
        CMrlBufferBase* whole = new CMrlListBuffer;
        raster.Attach(whole);
        CMrlBufferBase* sized = new CMrlFileBuffer;
        ASSERT_TRUE(sized->SetSize(kNearlyFull));
        ASSERT_TRUE(raster.Put(sized));
        block = VectorOf(Counting(100));
        EXPECT_FALSE(raster.Put(block));
        ASSERT_NE(block, nullptr);
        delete block;
        EXPECT_EQ(raster.GetSize(), kNearlyFull);
    }
    // Into a contiguous or a file buffer: refused before anything is read or allocated.
    struct Case {
        const char* into;
        std::function<CMrlBufferBase*()> make;
    };
    const Case cases[] = {
        {"vector", [] { return VectorOf(Counting(100)); }},
        {"file",
         [] {
             auto* file = new CMrlFileBuffer;
             EXPECT_TRUE(file->SetSize(100));
             return file;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.into);
        std::unique_ptr<CMrlBufferBase> target(c.make());
        auto* huge = new CMrlFileBuffer;
        ASSERT_TRUE(huge->SetSize(kNearlyFull));
        CMrlBufferBase* block = huge;
        EXPECT_FALSE(target->Put(block));
        ASSERT_EQ(block, huge) << "left with its caller";
        delete block;
        EXPECT_EQ(target->GetSize(), 100u);
    }
}

TEST_F(RasterFileBuffer, BytesNeverWrittenReadAsZeroAndFlushesAreRateLimited) {
    CMrlFileBuffer file;
    ASSERT_TRUE(file.SetSize(3000));
    ASSERT_TRUE(file.Seek(2000, 0));
    const uint8_t mark = 77;
    EXPECT_EQ(file.Write(&mark, 1), 1u);
    const std::vector<uint8_t> all = Contents(file);
    ASSERT_EQ(all.size(), 3000u);
    EXPECT_EQ(all[1999], 0);
    EXPECT_EQ(all[2000], 77);
    EXPECT_EQ(all[2999], 0);
    EXPECT_EQ(std::filesystem::file_size(file.GetPath()) >= 2001, true);

    CMrlFile raw;
    const std::string path = (home() / "flushed").string();
    ASSERT_TRUE(raw.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0x20));
    const std::vector<uint8_t> kilo(1024, 1);
    ASSERT_TRUE(raw.Write(kilo.data(), 1024));
    ASSERT_TRUE(raw.FlushFileBuffers());
    EXPECT_EQ(raw.Unflushed(), 1024u) << "1024 bytes are not yet more than 1024";
    ASSERT_TRUE(raw.Write(kilo.data(), 1));
    ASSERT_TRUE(raw.FlushFileBuffers());
    EXPECT_EQ(raw.Unflushed(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 1025u);
    raw.Close();
    EXPECT_FALSE(raw.IsOpen());
}

// ---- the raster ----

TEST(Raster, WithoutABufferEveryOperationAnswersNothing) {
    CMrlRaster raster;
    uint8_t byte = 0;
    EXPECT_EQ(raster.GetBufferTypeID(), NOBUFFER);
    EXPECT_EQ(raster.GetSize(), 0u);
    EXPECT_EQ(raster.RestSize(), 0u);
    EXPECT_EQ(raster.Read(&byte, 1), 0u);
    EXPECT_EQ(raster.Write(&byte, 1), 0u);
    EXPECT_EQ(raster.PopRead(&byte, 1), 0u);
    EXPECT_FALSE(raster.Seek(0, 0));
    EXPECT_EQ(raster.GetPtr(), nullptr);
    EXPECT_EQ(raster.GetBufferClass(), nullptr);
    EXPECT_EQ(raster.Detach(), nullptr);
    EXPECT_FALSE(raster.SetType(NOBUFFER));
    EXPECT_FALSE(raster.CreateBuffer(static_cast<BufferTypeID>(4)));
    EXPECT_EQ(raster.GetBufferTypeID(), NOBUFFER);
    // SetSize(0) makes an empty contiguous buffer.
    EXPECT_TRUE(raster.SetSize(0));
    EXPECT_EQ(raster.GetBufferTypeID(), VECTORBUFFER);
    EXPECT_EQ(raster.GetPtr(), nullptr);
}

class RasterKinds : public MicrTest {};

// A first block the target cannot take (its temporary file cannot be made) stays where it was.
TEST_F(RasterKinds, APopTheTargetRefusesLosesNoBlock) {
    CMrlRaster source;
    CMrlBufferBase* block = VectorOf(Counting(3));
    ASSERT_TRUE(source.Put(block));
    block = VectorOf(Counting(2, 4));
    ASSERT_TRUE(source.Put(block));
    CMrlRaster target;
    ASSERT_TRUE(target.SetType(FILEBUFFER));
    std::filesystem::remove_all(tempFolder());
    const bool popped = source.Pop(target);
    std::filesystem::create_directories(tempFolder());
    EXPECT_FALSE(popped);
    EXPECT_EQ(target.GetSize(), 0u);
    EXPECT_EQ(source.GetSize(), 5u);
    EXPECT_EQ(Contents(source), Counting(5)) << "the first block is back in front";
    CMrlRaster contiguous;
    ASSERT_TRUE(source.Pop(contiguous)) << "and is popped next";
    EXPECT_EQ(Contents(contiguous), Counting(3));
    EXPECT_EQ(Contents(source), Counting(2, 4));
}

TEST_F(RasterKinds, ChangingTheKindCarriesTheBytesAlong) {
    CMrlRaster raster;
    ASSERT_TRUE(raster.SetSize(5));
    const std::vector<uint8_t> bytes = Counting(5, 40);
    ASSERT_EQ(raster.Write(bytes.data(), 5), 5u);
    for (BufferTypeID id : {LISTBUFFER, FILEBUFFER, LISTBUFFER, VECTORBUFFER, FILEBUFFER}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(raster.SetType(id));
        EXPECT_EQ(raster.GetBufferTypeID(), id);
        EXPECT_TRUE(raster.SetType(id)) << "the current kind at once";
        EXPECT_EQ(Contents(raster), bytes);
    }
    // A file buffer's address: it becomes contiguous first.
    uint8_t* p = raster.GetPtr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(raster.GetBufferTypeID(), VECTORBUFFER);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), bytes);
    const CMrlRaster& constant = raster;
    EXPECT_EQ(constant.GetPtr(), p);
}

TEST(Raster, PuttingPoppingAndAttachingMoveWholeBuffers) {
    CMrlRaster raster;
    CMrlRaster* none = nullptr;
    EXPECT_FALSE(raster.Put(none));
    auto* empty = new CMrlRaster;
    EXPECT_FALSE(raster.Put(empty)) << "a source without a buffer";
    delete empty;
    auto* source = new CMrlRaster;
    source->Attach(VectorOf({1, 2, 3}));
    ASSERT_TRUE(raster.Put(source));
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(raster.GetBufferTypeID(), VECTORBUFFER) << "taken over as it was";
    source = new CMrlRaster;
    source->Attach(VectorOf({4, 5}));
    ASSERT_TRUE(raster.Put(source));
    EXPECT_EQ(Contents(raster), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    // Blocks go into a chain made for them; Pop hands the first one to an empty raster.
    CMrlRaster chain;
    CMrlBufferBase* block = VectorOf({9, 9});
    ASSERT_TRUE(chain.Put(block));
    EXPECT_EQ(chain.GetBufferTypeID(), LISTBUFFER);
    ASSERT_TRUE(chain.PutContent(raster));
    EXPECT_EQ(raster.GetBufferTypeID(), NOBUFFER);
    EXPECT_EQ(Contents(chain), (std::vector<uint8_t>{9, 9, 1, 2, 3, 4, 5}));
    CMrlRaster full;
    ASSERT_TRUE(full.SetSize(1));
    EXPECT_FALSE(chain.Pop(full)) << "only into an empty raster";
    CMrlRaster first;
    ASSERT_TRUE(chain.Pop(first));
    EXPECT_EQ(Contents(first), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(chain.GetSize(), 5u);

    // Attach replaces the buffer; Detach gives it away.
    CMrlRaster other;
    other.Attach(chain);
    EXPECT_EQ(chain.GetBufferTypeID(), NOBUFFER);
    EXPECT_EQ(other.GetSize(), 5u);
    CMrlBufferBase*& owned = other.GetBufferClass();
    EXPECT_EQ(owned->GetBufferTypeID(), LISTBUFFER);
    std::unique_ptr<CMrlBufferBase> taken(other.Detach());
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(taken->GetSize(), 5u);
}

TEST(Raster, AssignmentCopiesTheBytesAndRewinds) {
    CMrlRaster source;
    CMrlBufferBase* block = ListOf({2, 3});
    source.Attach(block);
    CMrlRaster copy;
    copy = source;
    EXPECT_EQ(copy.GetBufferTypeID(), VECTORBUFFER);
    EXPECT_EQ(copy.RestSize(), 5u);
    EXPECT_EQ(Contents(copy), Counting(5));
    CMrlRaster empty, target;
    ASSERT_TRUE(target.SetSize(3));
    target = empty;
    EXPECT_EQ(target.GetSize(), 0u) << "an empty source gives an empty copy";
}

using RasterDeathTest = RasterKinds;

TEST_F(RasterDeathTest, BrokenPreconditionsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CMrlRaster().Attach(static_cast<CMrlBufferBase*>(nullptr)), "");
    EXPECT_DEATH(
        {
            CMrlRaster file;
            CMrlRaster copy;
            file.SetType(FILEBUFFER);
            file.SetSize(4);
            copy = file;
        },
        "");
    EXPECT_DEATH(
        {
            CMrlFileBuffer file;
            file.SetSize(4);
            uint8_t byte;
            file.PopRead(&byte, 1);
        },
        "");
    EXPECT_DEATH(
        {
            CMrlFileBuffer file;
            file.SetSize(4);
            file.Seek(0, 5);
        },
        "");
}

} // namespace
} // namespace mrlmicr::test
