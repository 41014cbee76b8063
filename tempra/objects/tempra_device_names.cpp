// What the box's recorders resolve their file-name templates against.
#include <filesystem>
#include <system_error>

#include "core/runtime/context_values.h"
#include "core/runtime/simple_context.h"
#include "platform/text/utf.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_name_template.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

namespace temprakit
{

// The returned callbacks capture the device and context pointers, so both must stay valid while
// the source is used; box values are fetched anew on each call.
NameTemplateSource DeviceNameSource(CTempraInputDevice* device, CSimpleContext* context,
                                    const char* operation)
{
    NameTemplateSource source;
    source.deviceName = device->GetName();
    source.contextValue = [](const std::string& name) { return qzxGetContextValue(name); };
    const std::string op = operation;
    auto boxText = [device, op](std::string& out, bool serial)
    {
        CRtePtr<CTempraBoxInfo> info;
        info.Attach(device->GetBoxInfo());
        // With no box info the lookup fails and the failure is reported under the caller's
        // operation name.
        if (!info)
        {
            ReportResult(kUnexpected, op);
            return false;
        }
        out = serial ? info->GetSerialNumber() : info->GetFriendlyName();
        return true;
    };
    source.serial = [boxText](std::string& out) { return boxText(out, true); };
    source.friendly = [boxText](std::string& out) { return boxText(out, false); };
    // A null context yields false, so a level name comes only from a context that supplies one.
    source.levelName = [context](std::string& out)
    { return context != nullptr && context->GetLevelName(out); };
    return source;
}

std::string PathUnderCurrentFolder(const std::string& path)
{
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    // Empty unless the path starts with the current folder, compared ignoring case, and has
    // something after the one character that follows it; for example folder /a/b and path
    // /a/b/c.wav give c.wav.
    if (error || folder.empty() || path.size() <= folder.size() + 1 ||
        !tessaly::EqualsIgnoreCase(path.substr(0, folder.size()), folder))
        return {};
    return path.substr(folder.size() + 1);
}

} // namespace temprakit
