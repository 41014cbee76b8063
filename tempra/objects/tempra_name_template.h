// The file-name templates of the box's recorders: "@" tokens (channel,
// device, serial, session values, a running counter ...) and bracketed
// context values, resolved the same way for every recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CSimpleContext;
class CTempraInputDevice;

namespace temprakit
{

// What a template may refer to; each lookup is asked only when its token
// occurs.
struct NameTemplateSource
{
    std::string autoDefinition;
    std::string deviceName;
    // The channel number of an analog-input channel; none for a recorder
    // without channels (the audio input), whose "@Channel" stays as typed.
    std::optional<std::string> channel;
    // The context value of that name (empty when there is none).
    std::function<std::string(const std::string&)> contextValue;
    // The box's serial number and friendly name; false without box
    // information (the token then stays empty).
    std::function<bool(std::string&)> serial;
    std::function<bool(std::string&)> friendly;
    // The name of the context's current level; false when it has none (the
    // token then stays as it is).
    std::function<bool(std::string&)> levelName;
    // Behind @Increment, @Current and @Preview.
    int32_t* counter = nullptr;
};

// incrementType 1 reads @Increment as @Current (the counter stays), 2 as
// @Preview; expand replaces the tokens and @Auto, brackets reads "[name]"
// as the context value of name. Raises 19034 when @Auto's text brings
// @Auto back.
std::string ResolveNameTemplate(const std::string& text, int32_t incrementType, bool expand, bool brackets,
                                const NameTemplateSource& source);

// Every occurrence of what, compared without regard to case, replaced.
std::string ReplaceNoCase(const std::string& text, const std::string& what, const std::string& with);

// The source of a recorder of the device: its name, the box's serial and
// friendly name (19025 under operation without box information), the
// context's values and level names.
NameTemplateSource DeviceNameSource(CTempraInputDevice* device, CSimpleContext* context,
                                    const char* operation);

// The part of an absolute path under the current folder; empty when it
// lies elsewhere.
std::string PathUnderCurrentFolder(const std::string& path);

} // namespace temprakit
