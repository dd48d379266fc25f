#include "ScanLineDump.h"

#include <unistd.h>

namespace brm::dump {

void Write(const char* path, const unsigned char* header, unsigned headerBytes, const unsigned char* lines,
           int64_t bytes) {
    const char* name = path != nullptr ? path : kDefaultName;
    CFile file;
    if (!file.Open(name, CFile::modeCreate | CFile::modeWrite | CFile::modeOwnerOnly | CFile::typeBinary))
        return;
    bool ok = file.Write(reinterpret_cast<const char*>(header), int(headerBytes)) == int(headerBytes);
    if (ok && bytes > 0 && lines != nullptr)
        ok = file.Write(reinterpret_cast<const char*>(lines), static_cast<int>(bytes)) == bytes;
    file.Close();
    if (!ok)
        ::unlink(name); // a dump cut short is not left behind
}

bool ReadHeader(const char* path, unsigned char* header, unsigned headerBytes) {
    CFile file;
    return file.Open(path != nullptr ? path : kDefaultName, CFile::shareDenyNone) &&
           file.Read(reinterpret_cast<char*>(header), int(headerBytes)) == int(headerBytes);
}

bool ReadLines(const char* path, unsigned headerBytes, unsigned char* buffer, int bytes) {
    CFile file;
    return file.Open(path != nullptr ? path : kDefaultName, CFile::shareDenyNone) &&
           file.Seek(headerBytes, CFile::begin) == long(headerBytes) &&
           file.Read(reinterpret_cast<char*>(buffer), bytes) == bytes;
}

} // namespace brm::dump
