#pragma once
#include <cstdint>

// The engine's language pair for a language code: the first entry the code begins with; English
// with a warning for none.
void cvtVontaLangFromLangCode(std::uint32_t& language, std::uint32_t& variant, const char* code);
