// How every Tempra feature turns a driver result into what the script sees:
// 0 nothing, a positive result an advisor warning (dropped without the
// advisor module that collects them), a negative one the script error
// 19500 plus its magnitude, with a hint of the valid values where known.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace temprakit
{

void ReportResult(int32_t result, std::string_view operation);
void ReportResultWithValue(int32_t result, std::string_view operation, std::string_view value);
void ReportResultWithInteger(int32_t result, std::string_view operation, int32_t value);
void ReportResultWithDouble(int32_t result, std::string_view operation, double value);
void ReportResultWithBool(int32_t result, std::string_view operation, bool value);

// The hint line for a failed operation; empty when there is none.
std::string ResultHint(int32_t result, std::string_view operation);

// Decimal text of a number read in the "C" locale, and a value printed with
// decimals there, whatever the user's locale.
std::string CFixed(double value, int decimals);

} // namespace temprakit
