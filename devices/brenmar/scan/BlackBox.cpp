#include "BlackBox.h"

#include "Clock.h"
#include "ResultCodes.h"
#include "ScanText.h"
#include "StoredFilesIo.h"
#include "TiffInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace brm {
namespace {

constexpr int kFailed = kErrorOpeningBmpFile;

bool WriteWhole(int fd, const std::string& text) { return tiff::WriteAll(fd, text.data(), text.size()); }

// Names and code lines go into the record as element text: the three characters that would end or
// break the element are written as references.
std::string Escaped(const char* text) {
    std::string out;
    for (const char* at = text != nullptr ? text : ""; *at != '\0'; ++at) {
        switch (*at) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += *at;
        }
    }
    return out;
}

void ReplaceForXml(char* line) {
    if (line == nullptr)
        return;
    for (char* at = line; *at != '\0'; ++at) {
        switch (*at) {
        case ';':
            *at = 'A';
            break;
        case ':':
            *at = 'T';
            break;
        case '<':
            *at = 'O';
            break;
        case '-':
            *at = 'D';
            break;
        default:
            break;
        }
    }
}

int Entry(const int32_t* status, int index) { return status != nullptr ? status[index] : 0; }

} // namespace

std::string ScanTime() {
    const std::tm now = CurrentClock().LocalTime();
    return PrintedText("%4d:%02d:%02d %02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                       now.tm_hour, now.tm_min, now.tm_sec);
}

int XML_WriteHeader(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return kFailed;
    if (!WriteWhole(fd, "<?xml version=\"1.0\" encoding=\"ISO8859-1\" ?>") ||
        !WriteWhole(fd, "\n<BlackBoxInformation>"))
        return kFailed;
    return 22;
}

int XML_WriteIQAInformation(int fd, const char* magnetic, const char* optical, const char* front,
                            const char* rear, const int32_t* status, int imageSize, int doubleFeed,
                            int doubleFeedSensor) {
    const std::string scanTime = ScanTime();
    const int size = Entry(status, 23);
    const std::string elements[] = {
        PrintedText("\n\t<MICRLINE>\n\t\t%s\n\t</MICRLINE>", Escaped(magnetic).c_str()),
        PrintedText("\n\t<OCRMICRLINE>\n\t\t%s\n\t</OCRMICRLINE>", Escaped(optical).c_str()),
        PrintedText("\n\t<FRONTIMAGENAME>\n\t\t%s\n\t</FRONTIMAGENAME>", Escaped(front).c_str()),
        PrintedText("\n\t<BACKIMAGENAME>\n\t\t%s\n\t</BACKIMAGENAME>", Escaped(rear).c_str()),
        PrintedText("\n\t<SCANDATETIME>\n\t\t%s\n\t</SCANDATETIME>", scanTime.c_str()),
        "\n\t<IQAInformation>",
        PrintedText("\n\t\t<IMAGEWIDTHTenthOfINCH>\n\t\t\t%d\n\t\t</IMAGEWIDTHTenthOfINCH>", size / 256),
        PrintedText("\n\t\t<IMAGEHEIGHTTenthOfINCH>\n\t\t\t%d\n\t\t</IMAGEHEIGHTTenthOfINCH>", size % 256),
        PrintedText("\n\t\t<DPI>\n\t\t\t%d\n\t\t</DPI>", Entry(status, 24)),
        PrintedText("\n\t\t<SPECKLES>\n\t\t\t%d\n\t\t</SPECKLES>", Entry(status, 1)),
        PrintedText("\n\t\t<LEFTTOPCORNER>\n\t\t\t%d\n\t\t</LEFTTOPCORNER>", Entry(status, 4)),
        PrintedText("\n\t\t<RIGHTTOPCORNER>\n\t\t\t%d\n\t\t</RIGHTTOPCORNER>", Entry(status, 5)),
        PrintedText("\n\t\t<LEFTBOTTOMCORNER>\n\t\t\t%d\n\t\t</LEFTBOTTOMCORNER>", Entry(status, 6)),
        PrintedText("\n\t\t<RIGHTBOTTOMCORNER>\n\t\t\t%d\n\t\t</RIGHTBOTTOMCORNER>", Entry(status, 7)),
        PrintedText("\n\t\t<SKEWANGLETenthOFDEGREE>\n\t\t\t%d\n\t\t</SKEWANGLETenthOFDEGREE>",
                    Entry(status, 25)),
        PrintedText("\n\t\t<STREAKSPRESENT>\n\t\t\t%d\n\t\t</STREAKSPRESENT>", Entry(status, 20)),
        PrintedText("\n\t\t<RAWDENSITY>\n\t\t\t%d\n\t\t</RAWDENSITY>", Entry(status, 10)),
        "\n\t</IQAInformation>",
        PrintedText("\n\t\t<IMAGESIZE>\n\t\t\t%d\n\t\t</IMAGESIZE>", imageSize),
        PrintedText("\n\t\t<DOUBLEFEED>\n\t\t\t%d\n\t\t</DOUBLEFEED>", doubleFeed),
        PrintedText("\n\t\t<DOUBLEFEEDSENSOR>\n\t\t\t%d\n\t\t</DOUBLEFEEDSENSOR>", doubleFeedSensor),
    };
    for (const std::string& element : elements)
        if (!WriteWhole(fd, element))
            return kFailed;
    return int(elements[std::size(elements) - 1].size());
}

int XML_WriteHeaderEnd(int fd) { return WriteWhole(fd, "\n</BlackBoxInformation>") ? 23 : kFailed; }

int BlackBoxInformation(const char* path, int form, char* magnetic, char* optical, const char* front,
                        const char* rear, const int32_t* status, int imageSize, int doubleFeed,
                        int doubleFeedSensor) {
    if (path == nullptr || *path == '\0')
        return kFailed;
    // The record holds code lines: readable by its owner only. An existing file is emptied only once
    // the form is known to be one that writes a record.
    ScopedFd file(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (file.get() < 0 || ::fchmod(file.get(), 0600) != 0)
        return kFailed;
    if (form != 0 && form != 1)
        return kFailed;
    if (::ftruncate(file.get(), 0) != 0)
        return kFailed;
    const int fd = file.get();
    if (form == 1) {
        ReplaceForXml(magnetic);
        ReplaceForXml(optical);
        if (XML_WriteHeader(fd) < 0 ||
            XML_WriteIQAInformation(fd, magnetic, optical, front, rear, status, imageSize, doubleFeed,
                                    doubleFeedSensor) < 0 ||
            XML_WriteHeaderEnd(fd) < 0)
            return kFailed;
        return 0;
    }
    const std::string scanTime = ScanTime();
    const int size = Entry(status, 23);
    const auto text = [](const char* value) { return PrintedText("%s\n", value != nullptr ? value : ""); };
    const auto number = [](int value) { return PrintedText("%d\n", value); };
    const std::string lines[] = {
        text(magnetic),
        text(optical),
        text(front),
        text(rear),
        text(scanTime.c_str()),
        number(size / 256),
        number(size % 256),
        number(Entry(status, 24)),
        number(Entry(status, 1)),
        number(Entry(status, 4)),
        number(Entry(status, 5)),
        number(Entry(status, 6)),
        number(Entry(status, 7)),
        number(Entry(status, 25)),
        number(Entry(status, 20)),
        number(Entry(status, 10)),
        number(imageSize),
        number(doubleFeed),
        number(doubleFeedSensor),
    };
    for (const std::string& line : lines)
        if (!WriteWhole(fd, line))
            return kFailed;
    return 0;
}

} // namespace brm
