// Put # and Get # on Binary files: the bytes each type of value is written as, and how a variable of that
// type is read back, as VBA lays them out (little-endian numbers, a String as one code-page byte a
// character, a Variant after its two-byte type, an array as its elements in order).
#pragma once

#include "quill/value.h"

#include <cstddef>
#include <functional>
#include <string>

namespace quill
{

// `variant`: the variable is a Variant, so its type is written first. A Variant holding an array, an
// object, a record or a Decimal, and a record variable, are error 13 (not written in this form yet).
std::string EncodeForPut(const Value& value, bool variant);

// Reads into a variable that holds `current`: its type (a String its length, an array its shape) says how
// many bytes; a Variant reads its type first. `read(n)` answers up to n bytes (fewer at the end of the file).
Value DecodeForGet(const Value& current, bool variant, const std::function<std::string(size_t)>& read);

} // namespace quill
