#pragma once
// The black-box record of a scanned item: its code lines, image names, scan time and image-check
// results, as text lines or as an XML document, in a file beside the item's images.

#include <cstdint>
#include <string>

namespace brm {

constexpr int kRecordForms = 2; // 0 text lines, 1 XML

// 0; -120 when the file cannot be opened, a write fails or the form is not 0 or 1. In the XML
// form the two code lines are changed in the caller's buffers first (";:<-" become "ATOD").
int BlackBoxInformation(const char* path, int form, char* magnetic, char* optical, const char* front,
                        const char* rear, const int32_t* status, int imageSize, int doubleFeed,
                        int doubleFeedSensor);

// The three writers of the XML form on an open descriptor.
int XML_WriteHeader(int fd);
int XML_WriteIQAInformation(int fd, const char* magnetic, const char* optical, const char* front,
                            const char* rear, const int32_t* status, int imageSize, int doubleFeed,
                            int doubleFeedSensor);
int XML_WriteHeaderEnd(int fd);

// "%4d:%02d:%02d %02d:%02d:%02d" of the clock's local time.
std::string ScanTime();

} // namespace brm
