// TrialCore's numbered texts: the engine's user-settings key path and the
// version strings that complete the version record.
#pragma once

#include <cstdint>
#include <string>

namespace trialcore
{

inline constexpr uint32_t kUserSettingsKeyString = 1001;
inline constexpr uint32_t kPatchLetterString = 20001;
inline constexpr uint32_t kServicePackString = 20002;
inline constexpr uint32_t kPersistVersionString = 20003;

// The text of that number; false when TrialCore has none.
bool LoadTrialCoreString(uint32_t id, std::string& text);

} // namespace trialcore
