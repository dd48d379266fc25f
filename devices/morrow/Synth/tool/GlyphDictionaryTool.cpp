// Writes the placeholder character dictionaries "micr.jpd" (E-13B) and "cmc7.jpd" into a folder.
#include <cstdio>
#include <string>

#include "MrlSynth/GlyphDictionary.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (!mrlsynth::WriteGlyphDictionary(micrmodel::Font::E13B, folder + "/micr.jpd") ||
        !mrlsynth::WriteGlyphDictionary(micrmodel::Font::CMC7, folder + "/cmc7.jpd")) {
        std::fprintf(stderr, "cannot write the dictionaries into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
