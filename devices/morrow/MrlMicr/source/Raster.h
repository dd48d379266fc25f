#pragma once
// The owning byte buffer of signals and dictionary characters: a facade over a contiguous block, a
// chain of blocks or a temporary file.
#include "MrlWin/MrlWin.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace rst {

enum BufferTypeID : int { NOBUFFER = 0, VECTORBUFFER = 1, LISTBUFFER = 2, FILEBUFFER = 3 };

// Byte storage: requests above the threshold straight from the system heap (and recorded), smaller
// ones through operator new.
class CMrlAllocator {
public:
    static constexpr size_t kDefaultThreshold = 102400;
    explicit CMrlAllocator(size_t threshold = kDefaultThreshold) : m_threshold(threshold) {}
    ~CMrlAllocator();
    CMrlAllocator(const CMrlAllocator&) = delete;
    CMrlAllocator& operator=(const CMrlAllocator&) = delete;
    // A negative request counts as 0; failure raises std::bad_alloc.
    uint8_t* allocate(long n);
    void deallocate(uint8_t* p);
    size_t GetThreshold() const { return m_threshold; }
    // Whether the block came from the system heap.
    bool IsHeapBlock(const uint8_t* p) const;

private:
    size_t m_threshold;
    std::vector<void*> m_heapBlocks;
};

// A growable byte array over a CMrlAllocator.
class CMrlVector {
public:
    CMrlVector() = default;
    ~CMrlVector() { m_alloc.deallocate(m_data); }
    CMrlVector(const CMrlVector&) = delete;
    CMrlVector& operator=(const CMrlVector&) = delete;
    // New bytes are 0; raises std::bad_alloc when the storage cannot grow.
    void resize(size_t n);
    // Empties the array; the capacity stays.
    void clear() { m_size = 0; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    const CMrlAllocator& allocator() const { return m_alloc; }

private:
    CMrlAllocator m_alloc;
    uint8_t* m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;
};

class CMrlBufferBase {
public:
    explicit CMrlBufferBase(BufferTypeID type) : m_type(type) {}
    virtual ~CMrlBufferBase() = default;
    CMrlBufferBase(const CMrlBufferBase&) = delete;
    CMrlBufferBase& operator=(const CMrlBufferBase&) = delete;
    virtual BufferTypeID GetBufferTypeID() const { return m_type; }
    virtual uint32_t Read(uint8_t* dst, uint32_t n) = 0;
    virtual uint32_t Write(const uint8_t* src, uint32_t n) = 0;
    virtual uint32_t PopRead(uint8_t* dst, uint32_t n) = 0;
    virtual bool SetSize(uint32_t n) = 0;
    virtual uint32_t GetSize() const = 0;
    virtual void Release() = 0;
    virtual uint8_t* GetPtr() = 0;
    // Takes over src's bytes behind its own; on success src is destroyed and nulled.
    virtual bool Put(CMrlBufferBase*& src) = 0;
    virtual CMrlBufferBase* Pop() = 0;
    virtual uint32_t RestSize() const = 0;
    // Origins: 0 from the beginning, 1 from the current position, 2 from the end.
    virtual bool Seek(long offset, int origin, uint32_t* moved = nullptr) = 0;

    const BufferTypeID m_type;
};

class CMrlVectorBuffer : public CMrlBufferBase {
public:
    CMrlVectorBuffer() : CMrlBufferBase(VECTORBUFFER) {}
    uint32_t Read(uint8_t* dst, uint32_t n) override;
    uint32_t Write(const uint8_t* src, uint32_t n) override;
    uint32_t PopRead(uint8_t* dst, uint32_t n) override { return Read(dst, n); }
    bool SetSize(uint32_t n) override;
    uint32_t GetSize() const override { return static_cast<uint32_t>(m_vec.size()); }
    void Release() override;
    uint8_t* GetPtr() override { return Data(); }
    bool Put(CMrlBufferBase*& src) override;
    CMrlBufferBase* Pop() override { return nullptr; }
    uint32_t RestSize() const override { return static_cast<uint32_t>(m_vec.size() - m_pos); }
    bool Seek(long offset, int origin, uint32_t* moved = nullptr) override;
    // Byte i; an index outside the array raises std::out_of_range.
    virtual uint8_t& At(uint32_t i);
    virtual bool Copy(const uint8_t* src, uint32_t n);
    virtual CMrlVectorBuffer& operator=(CMrlVectorBuffer& other);

    uint8_t* Data() { return m_vec.size() != 0 ? m_vec.data() : nullptr; }
    const uint8_t* Data() const { return m_vec.size() != 0 ? m_vec.data() : nullptr; }
    size_t Position() const { return m_pos; }
    const CMrlVector& Vector() const { return m_vec; }

private:
    CMrlVector m_vec;
    size_t m_pos = 0;  // always within [0, size]
};

class CMrlListBuffer : public CMrlBufferBase {
public:
    CMrlListBuffer() : CMrlBufferBase(LISTBUFFER) {}
    ~CMrlListBuffer() override { Release(); }
    uint32_t Read(uint8_t* dst, uint32_t n) override;
    uint32_t Write(const uint8_t* src, uint32_t n) override;
    uint32_t PopRead(uint8_t* dst, uint32_t n) override;
    bool SetSize(uint32_t n) override;
    uint32_t GetSize() const override { return m_size; }
    void Release() override;
    uint8_t* GetPtr() override;
    bool Put(CMrlBufferBase*& block) override;
    CMrlBufferBase* Pop() override;
    // Gives a popped block back as the first block again, owned.
    void PutBack(CMrlBufferBase* block);
    uint32_t RestSize() const override;
    bool Seek(long offset, int origin, uint32_t* moved = nullptr) override;
    // The sum of the block sizes.
    uint32_t Sum() const;
    size_t BlockCount() const { return m_blocks.size(); }

private:
    using Blocks = std::list<CMrlBufferBase*>;
    // Moves to the next block, rewound; false at the last one.
    bool Next();
    Blocks m_blocks;
    Blocks::iterator m_current = m_blocks.end();
    uint32_t m_size = 0;
};

// One handle of the compatibility layer, with a write count for rate-limited flushing.
class CMrlFile {
public:
    CMrlFile() = default;
    ~CMrlFile() { Close(); }
    CMrlFile(const CMrlFile&) = delete;
    CMrlFile& operator=(const CMrlFile&) = delete;
    // Closes an open handle first; true when the new handle is valid.
    bool CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes);
    bool Read(void* dst, DWORD n);
    bool Write(const void* src, DWORD n);
    bool SetFilePointer(int64_t position);
    // Flushes only when more than 1024 bytes were written since the last flush.
    bool FlushFileBuffers();
    void Close();
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    uint64_t Unflushed() const { return m_unflushed; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    uint64_t m_unflushed = 0;
};

class CMrlFileBuffer : public CMrlBufferBase {
public:
    CMrlFileBuffer() : CMrlBufferBase(FILEBUFFER) {}
    ~CMrlFileBuffer() override;
    uint32_t Read(uint8_t* dst, uint32_t n) override;
    uint32_t Write(const uint8_t* src, uint32_t n) override;
    uint32_t PopRead(uint8_t* dst, uint32_t n) override;
    bool SetSize(uint32_t n) override;
    uint32_t GetSize() const override { return m_size; }
    void Release() override {}
    uint8_t* GetPtr() override { return nullptr; }
    bool Put(CMrlBufferBase*& block) override;
    CMrlBufferBase* Pop() override { return nullptr; }
    uint32_t RestSize() const override;
    bool Seek(long offset, int origin, uint32_t* moved = nullptr) override;
    const char* GetPath() const { return m_path; }

private:
    bool Open();
    // Writes zeros from the end of the written data up to `end`.
    bool Extend(int64_t end);
    char m_path[1024] = "";
    CMrlFile m_file;
    uint32_t m_size = 0;
    int64_t m_pos = 0;
    int64_t m_written = 0;  // bytes the file holds
};

class CMrlRaster {
public:
    CMrlRaster() = default;
    virtual ~CMrlRaster() { Free(); }
    CMrlRaster(const CMrlRaster&) = delete;

    virtual bool SetType(BufferTypeID id);
    virtual BufferTypeID GetBufferTypeID() const { return m_buffer ? m_buffer->GetBufferTypeID() : NOBUFFER; }
    virtual void Attach(CMrlRaster& src) { Attach(src.Detach()); }
    // Gives up the buffer; the caller owns it.
    virtual CMrlBufferBase* Detach();
    virtual bool Seek(int offset, int origin) { return m_buffer && m_buffer->Seek(offset, origin); }
    virtual uint32_t RestSize() { return m_buffer ? m_buffer->RestSize() : 0; }
    virtual uint32_t Read(uint8_t* dst, uint32_t n) { return m_buffer ? m_buffer->Read(dst, n) : 0; }
    virtual uint32_t Write(const uint8_t* src, uint32_t n) { return m_buffer ? m_buffer->Write(src, n) : 0; }
    virtual uint32_t PopRead(uint8_t* dst, uint32_t n) { return m_buffer ? m_buffer->PopRead(dst, n) : 0; }
    // Sizes the buffer to n bytes (a vector buffer when there is none); false when that fails.
    virtual bool SetSize(uint32_t n);
    virtual uint32_t GetSize() const { return m_buffer ? m_buffer->GetSize() : 0; }
    // Appends src's buffer (or takes it over), then destroys src and nulls the pointer.
    virtual bool Put(CMrlRaster*& src);
    virtual bool Put(CMrlBufferBase*& block);
    virtual bool PutContent(CMrlRaster& src);
    // Moves this buffer's first block into the empty dst.
    virtual bool Pop(CMrlRaster& dst);
    virtual CMrlBufferBase*& GetBufferClass() { return m_buffer; }
    // Start of the bytes, null when empty; a file buffer is turned into a vector buffer first.
    virtual uint8_t* GetPtr() {
        if (m_buffer != nullptr && m_buffer->m_type == VECTORBUFFER)
            return static_cast<CMrlVectorBuffer*>(m_buffer)->Data();
        return OtherPtr();
    }
    virtual void Attach(CMrlBufferBase* buf);

    // The bytes of a contiguous buffer without converting anything; null for the other kinds.
    const uint8_t* GetPtr() const {
        if (m_buffer != nullptr && m_buffer->m_type == VECTORBUFFER)
            return static_cast<const CMrlVectorBuffer*>(m_buffer)->Data();
        return nullptr;
    }
    bool CreateBuffer(BufferTypeID id);
    void Free();
    CMrlRaster& operator=(CMrlRaster& src);

private:
    uint8_t* OtherPtr();
    CMrlBufferBase* m_buffer = nullptr;
    bool m_lock = false;
};

} // namespace rst
