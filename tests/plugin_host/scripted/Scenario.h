#pragma once
// The scripted plug-in's scenario: a small ini text laid over the built-in defaults.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scripted {

class Ini {
public:
    // Sections of key=value lines; keys may repeat (Step=...) and keep their order. Lines whose
    // first non-blank character is ';' or '#' are comments.
    void Parse(const std::string& text);
    bool HasSection(const std::string& section) const;
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::vector<std::string> GetAll(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_Sections;
};

class Scenario {
public:
    // Reads the built-in defaults and the scenario file (empty path: defaults only).
    void Load(const std::string& path);

    // The scenario's value, else the default's, else `fallback`.
    std::string Get(const std::string& section, const std::string& key, const std::string& fallback = "") const;
    long GetInt(const std::string& section, const std::string& key, long fallback) const;
    bool Has(const std::string& section, const std::string& key) const;
    // The steps run when an entry point is called: the scenario's section [On <entry>] when it has
    // one (even empty), else the default one unless [General] Reactions=off.
    std::vector<std::string> Steps(const std::string& entryPoint) const;
    // Whether those steps run inside the entry point's call rather than on the plug-in's thread.
    bool StepsInline(const std::string& entryPoint) const;
    // Whether the scenario itself has a section [On <trigger>].
    bool HasReaction(const std::string& trigger) const;
    // The Step lines of any section of the scenario, else of the defaults.
    std::vector<std::string> SectionSteps(const std::string& section) const;

    const std::string& Path() const { return m_Path; }

private:
    Ini m_Defaults;
    Ini m_Scenario;
    std::string m_Path;
};

// A value of the scenario: "@file:<path>" is the file's contents, anything else the text itself.
std::string ResolveText(const std::string& value);
// A whole file, or an empty text.
std::string ReadWholeFile(const std::string& path);
// The name of the first element of an XML text, or empty when the text is none.
std::string RootElement(const std::string& text);

} // namespace scripted
