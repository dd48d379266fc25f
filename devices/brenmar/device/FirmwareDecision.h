#pragma once
// Whether a scanner must be sent its firmware, and the combined firmware file it gets (taken out
// of the firmware package beside it when missing).

#include "Lq220FilesBuilderSplitter.h"
#include "Lq2Info.h"
#include "LqCommands.h"

#include <string>

namespace brm {

// `fileNameSize` is the size of the buffer behind `fileName`, which is rewritten in place.
void FirmwareFileDownloadCheck(char* fileName, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor, bool spare,
                               bool& download, bool& decided, CLq220FilesBuilderSplitter& files, bool& fpgaMode,
                               unsigned long long& releaseNumber, unsigned fileNameSize);

// The release text as a code whose hexadecimal digits are the release's decimal digits.
int32_t FirmwareReleaseCode(const char* release);

// `path` when it names a file, else the first file of its folder, in name order, whose name equals
// its last component without regard to case; empty when there is none.
std::string FindFileIgnoringCase(const std::string& path);

int toupper(int c);

} // namespace brm
