// The stored-image path of the optical E-13B reader, up to the TIFF header readers.
#include "E13bStoredImage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brm::micr::optical {

unsigned long MemoryImageAddress(const char* name) {
    const char* digits = name + 3;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits))
        return 0;
    errno = 0;
    const unsigned long long address = std::strtoull(digits, nullptr, 10);
    if (errno == ERANGE || address > static_cast<unsigned long long>(~0ul))
        return 0;
    return static_cast<unsigned long>(address);
}

int LoadStoredCheckImage(const char* name, int, int) {
    if (std::strncmp(name, "MD:", 3) == 0) {
        (void)MemoryImageAddress(name);
        return 1;
    }
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    ::close(fd);
    return 2;
}

} // namespace brm::micr::optical
