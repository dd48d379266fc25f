#pragma once
// The I/O failure of the pipeline: its text is exactly the message.

#include <ios>
#include <string>

class IoFailure : public std::ios_base::failure {
public:
    explicit IoFailure(const std::string& text) : std::ios_base::failure(text), m_text(text) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};
