// Feeds arbitrary text to the XML reader, writes what it read, reads that again, and walks paths
// made from the input; checks the entity coding on the input as a value.

#include "Util/XmlFileInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "xml invariant broken: %s\n", what);
        std::abort();
    }
}

bool HoldsReference(const std::string& text) {
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (text.find(entity) != std::string::npos)
            return true;
    }
    return false;
}

// Escaping done the plain way, step by step in place: the one-pass coder must agree with it.
bool EncodeStepByStep(std::string& text) {
    for (size_t pos = text.find('&'); pos != std::string::npos; pos = text.find('&', pos)) {
        size_t semicolon = text.find(';', pos);
        std::string candidate = semicolon == std::string::npos ? std::string() : text.substr(pos, semicolon - pos + 1);
        bool reference = false;
        for (const char* entity : {"&gt;", "&lt;", "&quot;", "&apos;", "&amp;"})
            reference = reference || candidate == entity;
        if (reference) {
            pos = semicolon + 1;
        } else {
            text.replace(pos, 1, "&amp;");
            pos += 1;
        }
    }
    if (text.find_first_of("<>\"'") == std::string::npos)
        return false;
    const std::pair<const char*, const char*> passes[] = {
        {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
    for (const auto& [from, to] : passes) {
        for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + std::strlen(to)))
            text.replace(pos, 1, to);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    XmlFileInfo doc;
    doc.Read(text);
    std::string written;
    Check(doc.Write(written), "Write answers true");
    XmlFileInfo again;
    again.Read(written);
    std::string rewritten;
    again.Write(rewritten);

    XmlElementInfo element;
    std::string rest = text;
    if (element.Read(rest, true))
        Check(rest.size() < text.size(), "a successful read consumes text");

    // Paths cut from the input, tried on the tree read from it.
    for (size_t start = 0, n = 0; start < text.size() && n < 16; ++n) {
        size_t end = text.find_first_of("<>\n", start);
        std::string path = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        doc.PathExists(path);
        doc.GetValue(path, true);
        doc.GetElementCount(path);
        std::string out;
        if (doc.AddContainer(path, out) && path.find_first_of(" \t\v\f\r") == std::string::npos)
            Check(doc.PathExists(out), "the path AddContainer gives exists");
        doc.AddValueTranslated(path, "v", path, true);
        doc.AddValueTranslated(path, path, path, false);
        doc.SetValueTranslated(path, path, true);
        doc.AddAttribute(path, path, path);
        doc.AddComment(path, path);
        doc.Delete(path);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    written.clear();
    doc.Write(written);

    // Encoding is idempotent and, for text without references, undone by decoding.
    std::string encoded = text;
    std::string stepByStep = text;
    Check(XmlElementInfo::encodeSpecialCharacters(encoded) == EncodeStepByStep(stepByStep),
          "escaping answers as the step-by-step escaping does");
    Check(encoded == stepByStep, "escaping gives what the step-by-step escaping gives");
    std::string twice = encoded;
    XmlElementInfo::encodeSpecialCharacters(twice);
    Check(twice == encoded, "encoding twice equals encoding once");
    if (!HoldsReference(text)) {
        XmlElementInfo::decodeSpecialCharacters(encoded);
        Check(encoded == text, "decoding undoes encoding");
    }
    return 0;
}
