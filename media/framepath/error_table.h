// The target's string table: the texts of its error numbers and of its
// error stages.
#pragma once

#include <cstdint>
#include <string_view>

namespace FramePath
{

// The text of an error or stage number; empty for 0 and unknown numbers.
std::string_view ErrorText(int32_t number);

// Every error number of the table, in order, with its stage.
struct ErrorEntry
{
    int32_t stage;
    int32_t number;
};
const ErrorEntry* ErrorEntries(size_t& count);

} // namespace FramePath
