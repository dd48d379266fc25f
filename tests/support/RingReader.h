#pragma once
// Reads a named ring the way the log viewer does: opens the existing segment (never creates the
// ring), prints its records oldest first and splits the print into lines. Enciphered rings are
// printed as frames and deciphered with the ring's key.

#include "BlowFish/BlowFish.h"

#include <string>
#include <vector>

namespace pellix::test {

class RingReader {
public:
    enum class Kind { Plain, Utility };

    // Opens "Global\<name>" or, when that does not exist, "<name>". Nothing is read yet.
    explicit RingReader(const std::string& name, Kind kind = Kind::Plain);
    ~RingReader();
    RingReader(const RingReader&) = delete;
    RingReader& operator=(const RingReader&) = delete;

    // True when an existing ring was found and attached.
    bool IsOpen() const;
    // The ring's printed text now (all lines, each ending in LF).
    std::string Text() const;
    // The printed lines now, without their LF.
    std::vector<std::string> Lines() const;
    // The first printed line that contains `part`; empty when there is none.
    std::string FindLine(const std::string& part) const;
    bool HasLine(const std::string& part) const { return !FindLine(part).empty(); }
    // How many printed lines contain `part`.
    size_t CountLines(const std::string& part) const;

private:
    struct Impl;
    Impl* m_Impl;
};

// The plain text of a sequence of enciphered frames (a printed or saved enciphered ring); a frame
// that does not decipher ends the text.
std::string DecipherFrames(const std::string& frames, QDR::BlowFish::CBlowFish& cipher);

// Splits a printed text into lines without their LF.
std::vector<std::string> SplitLines(const std::string& text);

} // namespace pellix::test
