// Writes the placeholder waveform dictionaries into a folder: mrl-synth <folder>; with --settings the
// combiner settings files instead.
#include "MrlSynth/Dictionaries.h"
#include "MrlSynth/Document.h"

#include "Decoder.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "--settings") {
        const std::string text = mrlsynth::CombinerSettings();
        for (const char* name : {"mocr.ini", "mocr_torvel.ini", "mocr_quillan.ini"}) {
            const std::string path = std::string(argv[1]) + "/" + name;
            FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
                if (file != nullptr)
                    std::fclose(file);
                std::fprintf(stderr, "%s cannot be written\n", path.c_str());
                return 1;
            }
            if (std::fclose(file) != 0) {
                std::fprintf(stderr, "%s cannot be written\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder> [--settings]\n", argv[0]);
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
