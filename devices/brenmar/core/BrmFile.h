#pragma once
// A thin file wrapper over a POSIX descriptor with the open flags of a Windows-style file class.

namespace brm {

class CFile {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };
    static constexpr int modeRead = 0x0000;
    static constexpr int modeWrite = 0x0001;
    static constexpr int modeReadWrite = 0x0002;
    static constexpr int shareDenyNone = 0x0040;
    static constexpr int modeCreate = 0x1000;
    static constexpr int typeBinary = 0x8000;
    // With modeCreate: the file is made readable by its owner only (images, code lines, dumps).
    static constexpr int modeOwnerOnly = 0x10000;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    int Open(const char* path, int flags, CFile* unused = nullptr);
    int Close();
    // Reads until `count` bytes or the end of the file; the bytes read, or -1.
    int Read(char* buffer, int count);
    int Write(const char* buffer, int count);
    int WriteHuge(const char* buffer, int count) { return Write(buffer, count); }
    long Seek(long offset, SeekPosition from);
    long SeekToBegin() { return Seek(0, begin); }
    long SeekToEnd() { return Seek(0, end); }
    long GetLength();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    long m_result = 0;
};

} // namespace brm
