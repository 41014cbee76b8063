#include "launcher/launcher_xml.h"

#include "launcher/launcher_utils.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

namespace trialplayer
{

std::unique_ptr<pugi::xml_document> LoadXmlDocument(const std::string& path)
{
    if (!PathExists(path))
        return nullptr;
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_file(NormalizeSeparators(path).c_str()))
        return nullptr;
    return doc;
}

std::unique_ptr<pugi::xml_document> CreateXmlDocument(const std::string& rootName, pugi::xml_node& root)
{
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    root = pugi::xml_node();
    if (!rootName.empty())
    {
        root = doc->append_child(rootName.c_str());
        root.append_attribute("xmlns:dt") = DataTypeNamespace;
    }
    return doc;
}

pugi::xml_node AddStartupInfoItem(pugi::xml_node parent, const std::string& value)
{
    if (!parent)
        return {};
    pugi::xml_node item = parent.append_child("StartupInfoItem");
    item.append_attribute("dt:dt") = "string";
    item.text().set(value.c_str());
    return item;
}

void SetXmlAttribute(pugi::xml_node element, const std::string& name, const std::string& value)
{
    if (!element || name.empty())
        return;
    pugi::xml_attribute attr = element.attribute(name.c_str());
    if (!attr)
        attr = element.append_attribute(name.c_str());
    attr.set_value(value.c_str());
}

bool SaveXmlDocument(const pugi::xml_document& document, const std::string& path)
{
    const std::string target = NormalizeSeparators(path);
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string bytes = text.str();
    // A hidden name, so a crash never leaves a half-written file that a
    // later search would take for output.
    std::string temp = JoinPath(GetFolderOfPath(target), "." + std::filesystem::path(target).filename().string() + ".XXXXXX");
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text)
    {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
        {
            ++padding;
            continue;
        }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return false;
        if (padding)
            return false;
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return padding <= 2;
}

std::string EncodeBase64(const uint8_t* data, size_t size)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3)
    {
        uint32_t v = data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < size ? table[v >> 6 & 63] : '=';
        out += i + 2 < size ? table[v & 63] : '=';
    }
    return out;
}

namespace
{

// Appends the UTF-16LE code units of a UTF-8 text; invalid bytes become
// U+FFFD.
void AppendUtf16(const std::string& text, std::vector<uint8_t>& out)
{
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < text.size();)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 1)
            cp = c;
        else if (len > 1 && i + len <= text.size())
        {
            cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k)
            {
                unsigned char t = static_cast<unsigned char>(text[i + k]);
                if ((t & 0xC0) != 0x80)
                {
                    cp = 0xFFFD;
                    len = k;
                    break;
                }
                cp = cp << 6 | (t & 0x3F);
            }
        }
        i += len ? len : 1;
        if (cp >= 0x10000 && cp <= 0x10FFFF)
        {
            cp -= 0x10000;
            unit(0xD800 | cp >> 10);
            unit(0xDC00 | (cp & 0x3FF));
        }
        else
            unit(cp > 0x10FFFF ? 0xFFFD : cp);
    }
}

} // namespace

std::vector<uint8_t> ReadNodeBytes(pugi::xml_node node, std::string& type)
{
    type.clear();
    std::vector<uint8_t> bytes;
    pugi::xml_node child = node.child("ScriptContents");
    if (!child)
        return bytes;
    type = child.attribute("dt:dt").value();
    const std::string text = child.text().get();
    if (type == "bin.base64")
    {
        if (!DecodeBase64(text, bytes))
            bytes.clear();
    }
    else if (type == "bin.hex")
    {
        std::string digits;
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c)))
                digits += c;
        if (digits.size() % 2 != 0)
            return {};
        for (size_t i = 0; i < digits.size(); i += 2)
        {
            char* end = nullptr;
            std::string pair = digits.substr(i, 2);
            unsigned long v = std::strtoul(pair.c_str(), &end, 16);
            if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])))
                return {};
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    else if (type.empty() || type == "string")
    {
        if (!text.empty())
        {
            AppendUtf16(text, bytes);
            bytes.push_back(0);
            bytes.push_back(0);
        }
    }
    else
    {
        // A number or another scalar type: the first four bytes of its value.
        int32_t value = static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 10));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    }
    return bytes;
}

} // namespace trialplayer
