#pragma once
// The combiner's settings of one character: its font, reject sensitivity, ambiguity margin and the
// resolution they hold for. A plain record; all fields start at 0.

#include <cstdint>

class CDictionaryCharacter {
public:
    CDictionaryCharacter() = default;
    virtual ~CDictionaryCharacter() = default;

    void SetChar(uint8_t character) { m_char = character; }
    uint8_t GetChar() const { return m_char; }
    void SetFont(long font) { m_font = font; }
    long GetFont() const { return m_font; }
    void SetSensitibity(long sensitibity) { m_sensitibity = sensitibity; }
    long GetSensitibity() const { return m_sensitibity; }
    void SetPlurarity(long plurarity) { m_plurarity = plurarity; }
    long GetPlurarity() const { return m_plurarity; }
    void SetResolution(long resolution) { m_resolution = resolution; }
    long GetResolution() const { return m_resolution; }

private:
    uint8_t m_char = 0;
    long m_font = 0;
    long m_sensitibity = 0;
    long m_plurarity = 0;
    long m_resolution = 0;
};
