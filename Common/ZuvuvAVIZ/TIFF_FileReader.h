#pragma once
// A read-only parser of a TIFF held whole in memory: the file header and the chain of image file
// directories with their tags. Fields are taken in little-endian order; a big-endian file is
// recognised by its mark but not converted.

#include "ZuvuvAVIZ/TIFF_ImageFileDirectory.h"
#include "ZuvuvAVIZ/TIFF_ImageFileHeader.h"

#include <memory>

class TIFF_FileReader {
public:
    // Directories beyond this many end the chain, whatever their offsets say.
    static constexpr int MaxIFDCount = 1024;

    TIFF_FileReader() = default;
    ~TIFF_FileReader() = default;
    TIFF_FileReader(const TIFF_FileReader&) = delete;
    TIFF_FileReader& operator=(const TIFF_FileReader&) = delete;

    // True when the header was read. The chain ends without failure at a directory that does not
    // lie inside the data, at one already visited, or after MaxIFDCount directories; each such
    // end adds an error text to the reader's list. Out of memory: false, with nothing read.
    bool Read(const void* file, int size);

    // Null until a header has been read.
    TIFF_ImageFileHeader* GetFileHeader();
    int GetIFDCount() const { return static_cast<int>(m_IFDs.size()); }
    // Counted from 1.
    TIFF_ImageFileDirectory* GetIFD(int index) const;
    bool WasRead() const { return m_bWasRead; }

    int GetErrorCount() const { return static_cast<int>(m_ErrorStrings.size()); }
    std::string GetErrorString(int index) const;

    bool ReadFileHeader(const void* file, int size);
    bool ReadIFD(const void* address, const void* file, int size);
    void Reset();

private:
    bool ReadChain(const void* file, int size);

    std::vector<std::string> m_ErrorStrings;
    TIFF_ImageFileHeader m_Header;
    std::vector<std::unique_ptr<TIFF_ImageFileDirectory>> m_IFDs;
    bool m_bWasRead = false;
    bool m_bHeaderRead = false;
};
