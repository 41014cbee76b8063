// Resource texts and message formatting.
#include "common/resource_strings.h"

#include <algorithm>
#include <atomic>

#include "platform/text/utf.h"

namespace
{
// Shared by every thread of the module; atomic so a reader sees either null or a whole pointer.
std::atomic<const ResourceInstance*> g_resourceInstance{nullptr};
} // namespace

void SetResourceInstance(const ResourceInstance* instance)
{
    g_resourceInstance.store(instance);
}

const ResourceInstance* GetResourceInstance()
{
    return g_resourceInstance.load();
}

std::string LoadResourceString(uint32_t id)
{
    const ResourceInstance* instance = GetResourceInstance();
    if (instance == nullptr)
        return {};
    const auto& strings = instance->strings;
    // Binary search relies on the table being ascending by id; with duplicate ids the first of
    // them is found.
    auto it = std::lower_bound(strings.begin(), strings.end(), id,
                               [](const ResourceString& s, uint32_t wanted) { return s.id < wanted; });
    // A number between two ids lands on a larger id, which the equality test rejects.
    if (it == strings.end() || it->id != id || it->text == nullptr)
        return {};
    return it->text;
}

std::string GetResourceStringField(uint32_t id, int32_t index, std::string_view defaultText,
                                   std::string_view delimiters)
{
    // Fields are split on UTF-16 units: for text "Yes|No|Cancel", delimiters "|" and index 1,
    // field 0 ends at 3, start becomes 4, field 1 ends at 6 and "No" comes back; index 3 reaches
    // npos after field 2 and gives the default.
    const std::u16string text = tessaly::Utf8ToUtf16(LoadResourceString(id));
    if (text.empty() || index < 0)
        return std::string(defaultText);
    const std::u16string stops = tessaly::Utf8ToUtf16(delimiters);
    size_t start = 0;
    for (int32_t field = 0;; ++field)
    {
        const size_t end = text.find_first_of(stops, start);
        if (field == index)
            return tessaly::Utf16ToUtf8(std::u16string_view(text).substr(start, end - start));
        if (end == std::u16string::npos)
            return std::string(defaultText);
        start = end + 1;
    }
}

const char* CEnumNameTable::LookupEnumName(int32_t value) const
{
    // The walk stops at a null table or the first null name; a table without one is read past its
    // end.
    for (const EnumName* entry = m_pFirst; entry != nullptr && entry->name != nullptr; ++entry)
        if (entry->value == value)
            return entry->name;
    return nullptr;
}
