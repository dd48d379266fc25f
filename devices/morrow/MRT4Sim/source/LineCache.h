#pragma once
// The code lines drawn lately, by font, text and resolution: drawing one takes milliseconds, and a
// hopper often holds the same line many times over.
#include "MrlSynth/CodeLineImage.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace mrt4sim {

class LineCache {
public:
    // Lines drawn with `settings` (its resolution set per call); the last `capacity` are kept.
    LineCache(const mrlsynth::ImageSettings& settings, size_t capacity) : m_Settings(settings), m_Capacity(capacity) {}

    // Font 1 is CMC-7, any other E-13B.
    std::shared_ptr<const mrlsynth::CodeLineImage> Get(int font, const std::string& text, int dpi) {
        const Key key{font, text, dpi};
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (const auto& [k, line] : m_Lines)
                if (k == key)
                    return line;
        }
        mrlsynth::ImageSettings settings = m_Settings;
        settings.resolution = dpi;
        auto line = std::make_shared<const mrlsynth::CodeLineImage>(
            mrlsynth::MakeCodeLineImage(font == 1 ? micrmodel::Font::CMC7 : micrmodel::Font::E13B, text, settings));
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.emplace_back(key, line);
        if (m_Lines.size() > m_Capacity)
            m_Lines.pop_front();
        return line;
    }

private:
    using Key = std::tuple<int, std::string, int>;
    const mrlsynth::ImageSettings m_Settings;
    const size_t m_Capacity;
    std::mutex m_Mutex;
    std::deque<std::pair<Key, std::shared_ptr<const mrlsynth::CodeLineImage>>> m_Lines;
};

} // namespace mrt4sim
