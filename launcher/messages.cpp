#include "launcher/messages.h"

#include "launcher/zvk_simple_exception.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace trialplayer
{

namespace
{

struct ResourceString
{
    int32_t id;
    const char* text;
};

// Sorted by id; looked up by binary search.
constexpr ResourceString kStrings[] = {
    {101, "&About Tessalite..."},
    {102, "Unable to provide information about the task to run.\nMessage: '%s'\nNumber: %i"},
    {103, "Unable to run the task.\nMessage: '%s'\nNumber: %i\n\nResearcher additional info: '%s'"},
    {104, "Task Run Successful - %s"},
    {105, "Click the Run Task button to begin"},
    {106, "The task has completed.\nThe data files generated are located at @folder"},
    {110, "TSL.PackerFileVersion"},
    {111, "TSL.RunnerFileVersion"},
    {134, "(TASK LOADING...)"},
    {2100, "Task - "},
    {2101, "Start\nInstructions"},
    {2102, "Disclaimer"},
    {2103, "Unknown error.  %i %s"},
    {2105, "The specified file was not found."},
    {2106, "The specified path was not found."},
    {2107, "The Dynamic Data Exchange (DDE) transaction failed."},
    {2108, "There is no application associated with the specified file name extension."},
    {2109, "Access to the specified file is denied."},
    {2110, "One of the library files necessary to run the application can't be found."},
    {2111, "The function prompted the user for additional information, but the user canceled the request."},
    {2112, "There is not enough memory to perform the specified action."},
    {2113, "A sharing violation occurred."},
    {2114, "Unable to open hyperlink: %s"},
    {2115, "Copyright (C) The Tessaly authors."},
    {2116, "Tessalite, Version %u.%u"},
    {2117, "Connect Tempra via USB and press OK to continue."},
    {2118, "No Tempra detected."},
    {2119, "No Tempra detected.  Ensure Tempra is attached to the computer."},
    {15001, "Unable to run the task.  Paradigm identifier is not valid."},
    {15002, "Unable to run the task.  Runtime is not found."},
    {15003, "Unable to run the task.  Task is not found."},
    {15004, "Unable to find data files to submit."},
    {15005, "The Task run has failed.\nNumber %i\nMessage '%s'"},
    {15006, "Unable to generate machine information file.  Error: %i"},
    {15007, "Unexpected file version.  Expected: '%s', Actual: '%s'"},
    {15008, "Unexpected %i"},
    {15009, "Unable to install Tempra Drivers.  The driver installer is not found."},
    {15010, "Unable to install Tempra Drivers.  The driver installer failed with %i."},
    {30000, "Unexpected Error: %i"},
    {30002, "Unable to create folder: %s"},
    {30003, "Unable to copy the archive to: %s"},
    {31000, "Unexpected Error: %i"},
    {31002, "Failed to read directory: %s"},
    {31009, "The paradigm container could not be read: %s"},
    {31010, "The paradigm property '%s' has an unexpected type."},
    {32000, "Unexpected Error %i while deflating %s"},
    {32001, "Could not find file during deflate operation: %s"},
    {32002, "Could not open deflate output file stream: %s"},
    {32003, "The specified deflate compression level '%i' is unexpected."},
    {32004, "Could not delete file during deflate: %s"},
    {32005, "Could not complete deflate.  Out of memory."},
    {32006, "The archive would exceed the limits of the zip format: %s"},
    {32007, "Could not complete the archive: %s"},
    {32008, "The archive failed its check: %s"},
};

// Cuts a UTF-8 text after `maxChars` characters, never inside a character.
void TruncateChars(std::string& text, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        {
            if (chars == maxChars)
            {
                text.resize(i);
                return;
            }
            ++chars;
        }
    }
}

} // namespace

const char* FindResourceString(int32_t id)
{
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const ResourceString& s, int32_t v) { return s.id < v; });
    if (it == std::end(kStrings) || it->id != id)
        return nullptr;
    return it->text;
}

std::string FormatMessageText(const std::string& format, std::initializer_list<MessageArg> args)
{
    std::vector<MessageArg> argv(args);
    size_t next = 0;
    std::string out;
    for (size_t i = 0; i < format.size(); ++i)
    {
        char c = format[i];
        if (c != '%')
        {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%')
        {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        size_t j = i + 1;
        std::string spec = "%";
        while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos)
            spec += format[j++];
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && spec.size() < 8)
            spec += format[j++];
        if (j < format.size() && format[j] == '.')
        {
            spec += format[j++];
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && spec.size() < 12)
                spec += format[j++];
        }
        // Length modifiers of the Windows forms (%ls, %hs, %I64d, %l) carry no
        // meaning here: arguments are typed.
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h'))
            ++j;
        if (format.compare(j, 3, "I64") == 0)
            j += 3;
        if (j >= format.size() || next >= argv.size())
        {
            out.append(format, i, j - i + (j < format.size() ? 1 : 0));
            i = j;
            continue;
        }
        char conv = format[j];
        const MessageArg& arg = argv[next];
        char buf[64];
        bool done = true;
        switch (conv)
        {
        case 's':
            if (auto* s = std::get_if<std::string>(&arg))
            {
                std::string text = *s;
                size_t dot = spec.find('.');
                if (dot != std::string::npos)
                    TruncateChars(text, std::stoul("0" + spec.substr(dot + 1)));
                size_t width = 0;
                for (size_t k = 1; k < spec.size() && spec[k] != '.'; ++k)
                    if (spec[k] >= '0' && spec[k] <= '9')
                        width = width * 10 + (spec[k] - '0');
                bool left = spec.find('-') != std::string::npos;
                std::string pad(text.size() < width ? width - text.size() : 0, ' ');
                out += left ? text + pad : pad + text;
            }
            else
                done = false;
            break;
        case 'i':
        case 'd':
            if (auto* n = std::get_if<int64_t>(&arg))
            {
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(*n));
                out += buf;
            }
            else
                done = false;
            break;
        case 'u':
        case 'x':
        case 'X':
            if (auto* n = std::get_if<int64_t>(&arg))
            {
                // Negative values show as their 32-bit two's complement, as
                // they would for a 32-bit unsigned argument.
                unsigned long long v = *n < 0 ? static_cast<uint32_t>(*n) : static_cast<unsigned long long>(*n);
                std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
                out += buf;
            }
            else
                done = false;
            break;
        default:
            done = false;
        }
        // A mistyped argument is still used up, so the ones after it stay
        // with their specifiers.
        ++next;
        if (!done)
            out.append(format, i, j - i + 1);
        i = j;
    }
    TruncateChars(out, MaxMessageChars);
    return out;
}

std::string LoadResourceMessage(int32_t id, std::initializer_list<MessageArg> args)
{
    const char* text = FindResourceString(id);
    if (!text)
        return {};
    return FormatMessageText(text, args);
}

void ThrowMessage(int32_t code, std::initializer_list<MessageArg> args)
{
    throw CZvkSimpleException(code, LoadResourceMessage(code, args));
}

} // namespace trialplayer
