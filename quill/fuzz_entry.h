// Fuzzing entry: runs the whole front end over arbitrary bytes. The libFuzzer target and the test suite's
// seeded mutation driver both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quill
{

// Parses the bytes as a source text and prints the tree when it parses. Returns 0 when the source
// compiled, 1 when it gave a diagnostic; anything else (a crash, a hang, an escaping exception) is a fault.
int FuzzFrontEnd(const uint8_t* data, size_t size);

} // namespace quill
