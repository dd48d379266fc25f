#include "Record.h"

#include <cstdint>
#include <cstdio>

#ifndef SCRIPTED_PLUGIN_NAME
#error SCRIPTED_PLUGIN_NAME names the bundle
#endif

namespace scripted {

void Record::SetPath(std::string path) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Path = std::move(path);
}

void Record::Write(const std::string& kind, const std::vector<std::string>& fields) {
    std::string line = kind + "|" + SCRIPTED_PLUGIN_NAME;
    for (const std::string& field : fields)
        line += "|" + Escape(field);
    line += "\n";
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Path.empty())
        return;
    // Opened per line so that every line is on disk before the call it describes returns.
    if (FILE* file = std::fopen(m_Path.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

std::string Record::Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '|':
            out += "\\p";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Record::Address(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

} // namespace scripted
