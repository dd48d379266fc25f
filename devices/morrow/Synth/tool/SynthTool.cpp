// Writes the placeholder waveform dictionaries into a folder: mrl-synth <folder>.
#include "MrlSynth/Dictionaries.h"

#include "Decoder.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    CDictionary dictionary;
    try {
        mrlsynth::AddE13BReferences(dictionary);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    for (const char* name : {"micrdefault.myd", "micr.myd", "torvel.myd", "quillan.myd"}) {
        const std::string path = std::string(argv[1]) + "/" + name;
        const long code = MicrGuard([&] { dictionary.Save(path.c_str()); });
        if (code != 0) {
            std::fprintf(stderr, "%s cannot be written (%ld)\n", path.c_str(), code);
            return 1;
        }
    }
    return 0;
}
