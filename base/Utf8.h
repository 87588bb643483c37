#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence that starts at `i` (1 for ASCII), or 0 when the
// bytes there are not one.
size_t SequenciaUtf8(std::string_view s, size_t i);

bool Utf8Valido(std::string_view s);
