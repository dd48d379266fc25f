#pragma once
// The code lines drawn lately, by font, text and resolution: drawing one takes milliseconds, and a
// hopper often holds the same line many times over.
#include "MrlSynth/CodeLineImage.h"
#include "Recent.h"

#include <memory>
#include <string>
#include <tuple>

namespace mrt4sim {

class LineCache {
public:
    // Lines drawn with `settings` (its resolution set per call); the last `capacity` are kept.
    LineCache(const mrlsynth::ImageSettings& settings, size_t capacity) : m_Settings(settings), m_Lines(capacity) {}

    // Font 1 is CMC-7, any other E-13B.
    std::shared_ptr<const mrlsynth::CodeLineImage> Get(int font, const std::string& text, int dpi) {
        return m_Lines.Get(Key{font, text, dpi}, [&] {
            mrlsynth::ImageSettings settings = m_Settings;
            settings.resolution = dpi;
            return mrlsynth::MakeCodeLineImage(font == 1 ? micrmodel::Font::CMC7 : micrmodel::Font::E13B, text, settings);
        });
    }

private:
    using Key = std::tuple<int, std::string, int>;
    const mrlsynth::ImageSettings m_Settings;
    Recent<Key, mrlsynth::CodeLineImage> m_Lines;
};

} // namespace mrt4sim
