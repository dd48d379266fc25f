// An engine library without engine: the front library's double does not use it. It only records
// when it is loaded and unloaded, so that the order of the plug-in's loads can be checked.

#include <cstdio>
#include <cstdlib>

namespace {

void Trace(const char* what) {
    if (const char* file = std::getenv("PELLIX_STANDIN_TRACE")) {
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s %s\n", what, STANDIN_ENGINE_NAME);
            std::fclose(out);
        }
    }
}

struct LoadTrace {
    LoadTrace() { Trace("load"); }
    ~LoadTrace() { Trace("unload"); }
} loadTrace;

} // namespace
