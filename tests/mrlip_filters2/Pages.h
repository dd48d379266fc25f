#pragma once
// The generated pages every test of a program shares, drawn once.
#include "MrlSynth/FilterPages.h"

inline const mrlsynth::GreyPage& textPage300() {
    static const mrlsynth::GreyPage page = mrlsynth::textPage(1000, 800, 300, 3);
    return page;
}
inline const mrlsynth::BitPage& bitPage300() {
    static const mrlsynth::BitPage page = mrlsynth::bilevelOf(textPage300());
    return page;
}
