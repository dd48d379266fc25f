#pragma once
// An XML document: the root of an element tree, read from and written to text or a file. The
// documents the system exchanges carry no declaration and end every line with a line feed.

#include "Util/XmlElementInfo.h"

#include <string>

class XmlFileInfo : public XmlElementInfo {
public:
    XmlFileInfo();
    ~XmlFileInfo() override;

    using XmlElementInfo::Read;
    using XmlElementInfo::Write;

    // Replaces the content by the nodes read from `text`. On malformed text the answer is false and
    // the nodes read before the fault stay.
    bool Read(const std::string& text);
    // False, and the document unchanged, when the file cannot be opened.
    bool ReadFromFile(const std::string& path);
    bool Write(std::string& out) const;
    // Replaces the file's content; false when it cannot be opened or written. A write that finds no
    // room on the disk, or stops part-way, leaves the old content byte for byte.
    bool WriteToFile(const std::string& path) const;
};
