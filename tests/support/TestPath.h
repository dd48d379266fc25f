// Paths of the build tree that a test reads at run time instead of compiling them in: objects then
// do not depend on where the checkout lies, and the compiler cache serves every clone. The build
// writes them, one "target<TAB>name<TAB>path" a line, into pellix-test-paths.txt at the top of the
// build tree; a definition NAME of a test target reads pellix_test_path("<target>", "NAME").
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

inline const char* pellix_test_path(const char* target, const char* name) {
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> read;
        char self[PATH_MAX + 1] = {};
        const ssize_t length = readlink("/proc/self/exe", self, PATH_MAX);
        std::string folder(self, length > 0 ? size_t(length) : 0);
        // The program lies somewhere below the top of its build tree.
        while (!folder.empty()) {
            folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
            std::ifstream file(folder + "/pellix-test-paths.txt");
            if (!file)
                continue;
            std::string line;
            while (std::getline(file, line)) {
                const size_t first = line.find('\t');
                const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
                if (second != std::string::npos)
                    read[line.substr(0, second)] = line.substr(second + 1);
            }
            break;
        }
        return read;
    }();
    const auto found = paths.find(std::string(target) + '\t' + name);
    if (found == paths.end()) {
        std::fprintf(stderr, "test path %s of %s not found in pellix-test-paths.txt above the program\n", name,
                     target);
        std::abort();
    }
    return found->second.c_str();
}
