#pragma once
// A folder of the test's own, removed with everything in it at the end.
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string readWhole(const std::string& path);
void writeWhole(const std::string& path, const std::string& bytes);
