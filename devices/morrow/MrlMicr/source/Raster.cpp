#include "Raster.h"

#include "Failure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace rst {

namespace {

constexpr DWORD kArchive = 0x20;
constexpr uint64_t kFlushEvery = 1024;

// A broken precondition of the facade is a programming error: it is traced and stops the program.
void Require(bool holds, const char* text) {
    if (holds)
        return;
    micr::Trace().TraceColorLog("red", "Assertion failed: %s", text);
    std::abort();
}

CMrlBufferBase* NewBuffer(BufferTypeID id) {
    switch (id) {
    case NOBUFFER:
    case VECTORBUFFER:
        return new (std::nothrow) CMrlVectorBuffer;
    case LISTBUFFER:
        return new (std::nothrow) CMrlListBuffer;
    case FILEBUFFER:
        return new (std::nothrow) CMrlFileBuffer;
    }
    return nullptr;
}

// `base + offset` clamped to [0, size], for a base inside [0, size]; no sum can wrap.
int64_t Clamped(int64_t base, long offset, int64_t size) {
    if (offset >= 0)
        return offset >= size - base ? size : base + offset;
    return offset <= -base ? 0 : base + offset;
}

// `base + offset`, held at the limits of int64_t instead of wrapping.
int64_t SaturatedSum(int64_t base, long offset) {
    int64_t sum = 0;
    if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &sum))
        return offset > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Whether `adding` bytes behind `size` still count in 32 bits.
bool FitsAfter(size_t size, uint32_t adding) {
    return size <= UINT32_MAX && adding <= UINT32_MAX - size;
}

} // namespace

// ---- allocator and vector ----

CMrlAllocator::~CMrlAllocator() {
    for (void* block : m_heapBlocks)
        std::free(block);
}

uint8_t* CMrlAllocator::allocate(long n) {
    const size_t bytes = n < 0 ? 0 : static_cast<size_t>(n);
    if (bytes > m_threshold) {
        m_heapBlocks.reserve(m_heapBlocks.size() + 1);
        void* block = std::malloc(bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        m_heapBlocks.push_back(block);
        return static_cast<uint8_t*>(block);
    }
    return static_cast<uint8_t*>(::operator new(bytes));
}

void CMrlAllocator::deallocate(uint8_t* p) {
    if (p == nullptr)
        return;
    const auto at = std::find(m_heapBlocks.begin(), m_heapBlocks.end(), p);
    if (at != m_heapBlocks.end()) {
        m_heapBlocks.erase(at);
        std::free(p);
    } else {
        ::operator delete(p);
    }
}

bool CMrlAllocator::IsHeapBlock(const uint8_t* p) const {
    return std::find(m_heapBlocks.begin(), m_heapBlocks.end(), p) != m_heapBlocks.end();
}

void CMrlVector::resize(size_t n) {
    if (n > m_capacity) {
        uint8_t* grown = m_alloc.allocate(static_cast<long>(n));
        if (m_size != 0)
            std::memcpy(grown, m_data, m_size);
        m_alloc.deallocate(m_data);
        m_data = grown;
        m_capacity = n;
    }
    if (n > m_size)
        std::memset(m_data + m_size, 0, n - m_size);
    m_size = n;
}

// ---- vector buffer ----

bool CMrlVectorBuffer::SetSize(uint32_t n) {
    if (n == 0) {
        Release();
        return true;
    }
    try {
        m_vec.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pos = 0;
    return m_vec.size() != 0;
}

uint32_t CMrlVectorBuffer::Read(uint8_t* dst, uint32_t n) {
    if (dst == nullptr || m_vec.size() == 0 || m_pos >= m_vec.size())
        return 0;
    const size_t count = std::min<size_t>(n, m_vec.size() - m_pos);
    std::memcpy(dst, m_vec.data() + m_pos, count);
    m_pos += count;
    return static_cast<uint32_t>(count);
}

uint32_t CMrlVectorBuffer::Write(const uint8_t* src, uint32_t n) {
    if (src == nullptr || m_vec.size() == 0 || m_pos >= m_vec.size())
        return 0;
    const size_t count = std::min<size_t>(n, m_vec.size() - m_pos);
    std::memcpy(m_vec.data() + m_pos, src, count);
    m_pos += count;
    return static_cast<uint32_t>(count);
}

bool CMrlVectorBuffer::Seek(long offset, int origin, uint32_t* moved) {
    const int64_t size = static_cast<int64_t>(m_vec.size());
    if (size == 0 || origin < 0 || origin > 2)
        return false;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(m_pos) : size;
    const int64_t target = Clamped(base, offset, size);
    m_pos = static_cast<size_t>(target);
    if (moved != nullptr)
        *moved = static_cast<uint32_t>(target > base ? target - base : base - target);
    return true;
}

void CMrlVectorBuffer::Release() {
    m_vec.clear();
    m_pos = 0;
}

bool CMrlVectorBuffer::Put(CMrlBufferBase*& src) {
    if (src == nullptr)
        return false;
    const uint32_t adding = src->GetSize();
    if (adding == 0) {
        delete src;
        src = nullptr;
        return m_vec.size() == 0;
    }
    const size_t old = m_vec.size();
    if (!FitsAfter(old, adding))
        return false;
    try {
        m_vec.resize(old + adding);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!src->Seek(0, 0) || src->Read(m_vec.data() + old, adding) != adding) {
        m_vec.resize(old);
        return false;
    }
    delete src;
    src = nullptr;
    return true;
}

uint8_t& CMrlVectorBuffer::At(uint32_t i) {
    if (i >= m_vec.size())
        throw std::out_of_range("CMrlVectorBuffer::At");
    return m_vec.data()[i];
}

bool CMrlVectorBuffer::Copy(const uint8_t* src, uint32_t n) {
    if (src == nullptr || n == 0)
        return false;
    try {
        m_vec.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memmove(m_vec.data(), src, n);
    m_pos = 0;
    return true;
}

CMrlVectorBuffer& CMrlVectorBuffer::operator=(CMrlVectorBuffer& other) {
    if (this != &other)
        Require(Copy(other.GetPtr(), other.GetSize()), "Copy(src.GetPtr(), src.GetSize())");
    return *this;
}

// ---- list buffer ----

void CMrlListBuffer::Release() {
    for (CMrlBufferBase* block : m_blocks)
        delete block;
    m_blocks.clear();
    m_current = m_blocks.end();
    m_size = 0;
}

uint32_t CMrlListBuffer::Sum() const {
    uint32_t sum = 0;
    for (const CMrlBufferBase* block : m_blocks)
        sum += block->GetSize();
    return sum;
}

uint32_t CMrlListBuffer::RestSize() const {
    if (m_blocks.empty() || m_current == m_blocks.end())
        return 0;
    uint32_t rest = (*m_current)->RestSize();
    for (auto it = std::next(Blocks::const_iterator(m_current)); it != m_blocks.end(); ++it)
        rest += (*it)->GetSize();
    return rest;
}

bool CMrlListBuffer::Next() {
    if (m_current == m_blocks.end() || std::next(m_current) == m_blocks.end())
        return false;
    ++m_current;
    (*m_current)->Seek(0, 0);
    return true;
}

bool CMrlListBuffer::SetSize(uint32_t n) {
    if (n == 0) {
        Release();
        return true;
    }
    const uint32_t sum = Sum();
    if (n <= sum) {
        uint32_t total = 0;
        auto it = m_blocks.begin();
        for (; it != m_blocks.end(); ++it) {
            const uint32_t size = (*it)->GetSize();
            total += size;
            if (total >= n) {
                if (!(*it)->SetSize(size - (total - n)))
                    return false;
                ++it;
                break;
            }
        }
        while (it != m_blocks.end()) {
            delete *it;
            it = m_blocks.erase(it);
        }
    } else {
        auto* block = new (std::nothrow) CMrlVectorBuffer;
        if (block == nullptr)
            return false;
        if (!block->SetSize(n - sum)) {
            delete block;
            return false;
        }
        try {
            m_blocks.push_back(block);
        } catch (const std::bad_alloc&) {
            delete block;
            return false;
        }
    }
    m_size = n;
    m_current = m_blocks.begin();
    return true;
}

bool CMrlListBuffer::Put(CMrlBufferBase*& block) {
    if (block == nullptr)
        return false;
    const uint32_t size = block->GetSize();
    if (size == 0) {
        delete block;
        block = nullptr;
        return true;
    }
    if (!FitsAfter(m_size, size) || !block->Seek(0, 0))
        return false;
    const bool wasEmpty = m_blocks.empty();
    try {
        m_blocks.push_back(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (wasEmpty)
        m_current = m_blocks.begin();
    m_size += size;
    block = nullptr;
    return true;
}

CMrlBufferBase* CMrlListBuffer::Pop() {
    if (m_blocks.empty())
        return nullptr;
    CMrlBufferBase* first = m_blocks.front();
    m_blocks.pop_front();
    m_size -= std::min(m_size, first->GetSize());
    m_current = m_blocks.begin();
    return first;
}

void CMrlListBuffer::PutBack(CMrlBufferBase* block) {
    try {
        m_blocks.push_front(block);
    } catch (const std::bad_alloc&) {
        delete block;
        return;
    }
    m_size += block->GetSize();
    m_current = m_blocks.begin();
    block->Seek(0, 0);
}

uint8_t* CMrlListBuffer::GetPtr() {
    if (m_blocks.empty())
        return nullptr;
    if (m_blocks.size() == 1 && m_blocks.front()->GetBufferTypeID() == VECTORBUFFER)
        return m_blocks.front()->GetPtr();
    const uint32_t sum = Sum();
    auto* merged = new (std::nothrow) CMrlVectorBuffer;
    if (merged == nullptr || !merged->SetSize(sum)) {
        delete merged;
        return nullptr;
    }
    uint32_t at = 0;
    for (CMrlBufferBase* block : m_blocks) {
        const uint32_t size = block->GetSize();
        if (!block->Seek(0, 0) || block->Read(merged->GetPtr() + at, size) != size) {
            delete merged;
            return nullptr;
        }
        at += size;
    }
    Release();
    m_blocks.push_back(merged);
    m_current = m_blocks.begin();
    m_size = sum;
    merged->Seek(0, 0);
    return merged->GetPtr();
}

uint32_t CMrlListBuffer::Read(uint8_t* dst, uint32_t n) {
    if (dst == nullptr || m_current == m_blocks.end())
        return 0;
    uint32_t done = 0;
    for (;;) {
        done += (*m_current)->Read(dst + done, n - done);
        if (done == n || !Next())
            break;
    }
    return done;
}

uint32_t CMrlListBuffer::PopRead(uint8_t* dst, uint32_t n) {
    if (dst == nullptr || m_blocks.empty() || m_current != m_blocks.begin())
        return 0;
    uint32_t done = 0;
    while (done < n && !m_blocks.empty()) {
        CMrlBufferBase* first = m_blocks.front();
        done += first->Read(dst + done, n - done);
        if (first->RestSize() != 0)
            break;
        delete first;
        m_blocks.pop_front();
        m_current = m_blocks.begin();
        if (!m_blocks.empty())
            m_blocks.front()->Seek(0, 0);
    }
    // A block read through before this call goes as well: the size never exceeds what the blocks hold.
    m_size = std::min(m_size - std::min(m_size, done), Sum());
    return done;
}

uint32_t CMrlListBuffer::Write(const uint8_t* src, uint32_t n) {
    if (src == nullptr || m_current == m_blocks.end())
        return 0;
    uint32_t done = 0;
    for (;;) {
        const uint32_t taken = (*m_current)->Write(src + done, n - done);
        done += taken;
        if (done == n || (taken == 0 && (*m_current)->RestSize() != 0) || !Next())
            break;
    }
    return done;
}

bool CMrlListBuffer::Seek(long offset, int origin, uint32_t* moved) {
    if (m_blocks.empty() || origin < 0 || origin > 2)
        return false;
    if (origin == 0) {
        for (CMrlBufferBase* block : m_blocks)
            block->Seek(0, 0);
        m_current = m_blocks.begin();
    } else if (origin == 2) {
        m_current = std::prev(m_blocks.end());
        (*m_current)->Seek(0, 2);
    }
    // The magnitude in unsigned arithmetic, which the most negative offset also has.
    const uint64_t magnitude = static_cast<uint64_t>(offset);
    uint64_t remaining = offset < 0 ? uint64_t{0} - magnitude : magnitude;
    const uint64_t wanted = remaining;
    while (remaining > 0) {
        CMrlBufferBase* block = *m_current;
        if (offset > 0) {
            const uint64_t step = std::min<uint64_t>(remaining, block->RestSize());
            block->Seek(static_cast<long>(step), 1);
            remaining -= step;
            if (remaining == 0 || !Next())
                break;
        } else {
            const uint64_t step = std::min<uint64_t>(remaining, block->GetSize() - block->RestSize());
            block->Seek(-static_cast<long>(step), 1);
            remaining -= step;
            if (remaining == 0 || m_current == m_blocks.begin())
                break;
            --m_current;
            (*m_current)->Seek(0, 2);
        }
    }
    if (moved != nullptr)
        *moved = static_cast<uint32_t>(wanted - remaining);
    return true;
}

// ---- file ----

bool CMrlFile::CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
    Close();
    m_handle = ::CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
    return IsOpen();
}

bool CMrlFile::Read(void* dst, DWORD n) {
    DWORD read = 0;
    return IsOpen() && ::ReadFile(m_handle, dst, n, &read, nullptr) == TRUE && read == n;
}

bool CMrlFile::Write(const void* src, DWORD n) {
    DWORD written = 0;
    if (!IsOpen() || ::WriteFile(m_handle, src, n, &written, nullptr) != TRUE)
        return false;
    m_unflushed += written;
    return written == n;
}

bool CMrlFile::SetFilePointer(int64_t position) {
    return IsOpen() && ::SetFilePointer(m_handle, position, nullptr, FILE_BEGIN) == 0;
}

bool CMrlFile::FlushFileBuffers() {
    if (m_unflushed <= kFlushEvery)
        return true;
    m_unflushed = 0;
    return IsOpen() && ::FlushFileBuffers(m_handle) == TRUE;
}

void CMrlFile::Close() {
    if (IsOpen())
        ::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_unflushed = 0;
}

// ---- file buffer ----

CMrlFileBuffer::~CMrlFileBuffer() {
    m_file.Close();
    if (m_path[0] != '\0')
        DeleteFile(m_path);
}

bool CMrlFileBuffer::Open() {
    if (m_file.IsOpen())
        return true;
    if (m_path[0] == '\0') {
        char folder[1024] = "";
        GetTempPath(sizeof folder, folder);
        if (GetTempFileName(folder, "CA", 0, m_path) == 0) {
            m_path[0] = '\0';
            return false;
        }
    }
    m_written = 0;
    return m_file.CreateFileA(m_path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, kArchive);
}

bool CMrlFileBuffer::Extend(int64_t end) {
    if (end <= m_written)
        return true;
    static const uint8_t zeros[4096] = {};
    if (!m_file.SetFilePointer(m_written))
        return false;
    while (m_written < end) {
        const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(end - m_written, sizeof zeros));
        if (!m_file.Write(zeros, chunk))
            return false;
        m_written += chunk;
    }
    return true;
}

bool CMrlFileBuffer::SetSize(uint32_t n) {
    if (!Open())
        return false;
    m_size = n;
    m_pos = 0;
    return m_file.SetFilePointer(0);
}

uint32_t CMrlFileBuffer::RestSize() const {
    return m_pos < static_cast<int64_t>(m_size) ? static_cast<uint32_t>(m_size - m_pos) : 0;
}

bool CMrlFileBuffer::Seek(long offset, int origin, uint32_t* moved) {
    if (m_size == 0)
        return false;
    Require(origin >= 0 && origin <= 2, "origin == 0 || origin == 1 || origin == 2");
    const int64_t base = origin == 2 ? static_cast<int64_t>(m_size) : origin == 1 ? m_pos : 0;
    const int64_t target = std::max<int64_t>(SaturatedSum(base, offset), 0);
    // A target beyond the written data extends the file by the missing bytes, up to the size: past
    // it nothing can be read or written, so the file never grows for such a position.
    const int64_t placed = std::min<int64_t>(target, m_size);
    if (!m_file.IsOpen() || !Extend(placed) || !m_file.SetFilePointer(placed))
        return false;
    m_pos = target;
    if (moved != nullptr)
        *moved = static_cast<uint32_t>(target > base ? target - base : base - target);
    return true;
}

uint32_t CMrlFileBuffer::Read(uint8_t* dst, uint32_t n) {
    const uint32_t count = std::min(n, RestSize());
    if (dst == nullptr || count == 0 || !m_file.IsOpen())
        return 0;
    // Bytes of the logical size that were never written read as 0.
    if (!Extend(m_pos + count) || !m_file.SetFilePointer(m_pos) || !m_file.Read(dst, count))
        return 0;
    m_pos += count;
    return count;
}

uint32_t CMrlFileBuffer::Write(const uint8_t* src, uint32_t n) {
    const uint32_t count = std::min(n, RestSize());
    if (src == nullptr || count == 0 || !m_file.IsOpen())
        return 0;
    if (!Extend(m_pos) || !m_file.SetFilePointer(m_pos) || !m_file.Write(src, count) ||
        !m_file.FlushFileBuffers())
        return 0;
    m_pos += count;
    m_written = std::max(m_written, m_pos);
    return count;
}

uint32_t CMrlFileBuffer::PopRead(uint8_t*, uint32_t) {
    Require(false, "!\"PopRead is not supported\"");
    return 0;
}

bool CMrlFileBuffer::Put(CMrlBufferBase*& block) {
    if (block == nullptr)
        return false;
    const uint32_t adding = block->GetSize();
    if (adding == 0) {
        delete block;
        block = nullptr;
        return !m_file.IsOpen();
    }
    if (!FitsAfter(m_size, adding) || !Open())
        return false;
    std::vector<uint8_t> copy;
    const uint8_t* bytes = nullptr;
    if (block->GetBufferTypeID() == FILEBUFFER) {
        try {
            copy.resize(adding);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!block->Seek(0, 0) || block->Read(copy.data(), adding) != adding)
            return false;
        bytes = copy.data();
    } else {
        bytes = block->GetPtr();
        if (bytes == nullptr)
            return false;
    }
    const int64_t previous = m_pos, old = m_size;
    m_size += adding;
    m_pos = old;
    if (Write(bytes, adding) != adding) {
        m_size = static_cast<uint32_t>(old);
        m_pos = previous;
        return false;
    }
    delete block;
    block = nullptr;
    m_pos = previous;
    return m_file.SetFilePointer(std::min<int64_t>(m_pos, m_size));
}

// ---- raster ----

bool CMrlRaster::CreateBuffer(BufferTypeID id) {
    CMrlBufferBase* buffer = NewBuffer(id);
    if (buffer == nullptr)
        return false;
    if (m_buffer != nullptr && !buffer->Put(m_buffer)) {
        delete buffer;
        return false;
    }
    delete m_buffer;
    m_buffer = buffer;
    return true;
}

bool CMrlRaster::SetType(BufferTypeID id) {
    if (id == NOBUFFER)
        return false;
    if (m_buffer != nullptr && m_buffer->GetBufferTypeID() == id)
        return true;
    return !m_lock && CreateBuffer(id);
}

CMrlBufferBase* CMrlRaster::Detach() {
    CMrlBufferBase* buffer = m_buffer;
    m_buffer = nullptr;
    return buffer;
}

void CMrlRaster::Attach(CMrlBufferBase* buf) {
    Require(buf != nullptr, "psrc!=__null");
    Require(!m_lock || (m_buffer != nullptr && m_buffer->GetBufferTypeID() == buf->GetBufferTypeID()),
            "!\"can't use attach in lock\"");
    if (buf == m_buffer)
        return;
    delete m_buffer;
    m_buffer = buf;
}

bool CMrlRaster::SetSize(uint32_t n) {
    if ((m_buffer == nullptr && !CreateBuffer(VECTORBUFFER)) || !m_buffer->SetSize(n)) {
        micr::Trace().TraceLog("SetSize error size=%d", static_cast<int>(n));
        return false;
    }
    return true;
}

bool CMrlRaster::Put(CMrlRaster*& src) {
    if (src == nullptr || src->m_buffer == nullptr)
        return false;
    if (m_buffer != nullptr) {
        if (!m_buffer->Put(src->m_buffer))
            return false;
    } else {
        m_buffer = src->Detach();
    }
    delete src;
    src = nullptr;
    return true;
}

bool CMrlRaster::Put(CMrlBufferBase*& block) {
    if (block == nullptr)
        return false;
    if (m_buffer == nullptr && !CreateBuffer(LISTBUFFER))
        return false;
    return m_buffer->Put(block);
}

bool CMrlRaster::PutContent(CMrlRaster& src) {
    CMrlBufferBase* block = src.Detach();
    if (Put(block))
        return true;
    // Nothing is lost: what could not be taken goes back.
    if (block != nullptr)
        src.m_buffer = block;
    return false;
}

bool CMrlRaster::Pop(CMrlRaster& dst) {
    if (dst.GetSize() != 0 || m_buffer == nullptr)
        return false;
    CMrlBufferBase* block = m_buffer->Pop();
    if (block == nullptr)
        return false;
    if (dst.Put(block))
        return true;
    // Only a chain gives blocks away: what the target could not take goes back in front.
    if (auto* list = dynamic_cast<CMrlListBuffer*>(m_buffer))
        list->PutBack(block);
    else
        delete block;
    return false;
}

uint8_t* CMrlRaster::OtherPtr() {
    if (m_buffer == nullptr)
        return nullptr;
    if (m_buffer->GetBufferTypeID() == FILEBUFFER && !SetType(VECTORBUFFER))
        return nullptr;
    return m_buffer->GetPtr();
}

void CMrlRaster::Free() {
    delete m_buffer;
    m_buffer = nullptr;
}

CMrlRaster& CMrlRaster::operator=(CMrlRaster& src) {
    if (this == &src)
        return *this;
    Require(src.GetBufferTypeID() != FILEBUFFER, "src.GetBufferTypeID() != FILEBUFFER");
    const uint32_t size = src.GetSize();
    Require(SetSize(size), "SetSize(src.GetSize())");
    // An empty source leaves nothing to write or seek: the copy is empty as well.
    if (size == 0)
        return *this;
    Require(Write(src.GetPtr(), size) == size, "Write(src.GetPtr(), src.GetSize())");
    Require(Seek(0, 0), "Seek(0, 0)");
    return *this;
}

} // namespace rst
