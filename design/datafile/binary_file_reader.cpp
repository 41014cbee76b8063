// Reading the binary data file's streams back into plain structures.
#include "design/datafile/binary_file_reader.h"

#include <cstring>
#include <map>
#include <memory>

#include "platform/storage/storage.h"

namespace tessaly::datafile
{
namespace
{

// Thrown by the reader and caught only in ReadStoredFile, where its text becomes the error.
struct Damaged
{
    std::string what;
};

// Reads what ArchiveWriter writes. It keeps a reference to the bytes, which must stay unchanged
// while it is in use.
class ArchiveReader
{
public:
    explicit ArchiveReader(const std::string& bytes) : m_bytes(bytes) {}

    uint8_t Byte() { return static_cast<uint8_t>(Take(1)[0]); }
    uint16_t Word()
    {
        const char* p = Take(2);
        return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
    }
    uint32_t Dword()
    {
        const uint32_t low = Word();
        // The low word is read into a variable first, so that it is read before the high word.
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    double DateTime(int32_t* status = nullptr)
    {
        const uint32_t s = Dword();
        if (status != nullptr)
            *status = static_cast<int32_t>(s);
        const uint64_t bits = Dword() | static_cast<uint64_t>(Dword()) << 32;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Accepts both the writer's marked UTF-16 form and a narrow form. The writer's marker FF FE FF
    // reads as the byte 0xFF followed by the word 0xFFFE. The length follows: 300 units, written
    // as FF 2C 01, read as 0xFF and then the word 300.
    std::u16string Text()
    {
        uint32_t length = Byte();
        bool wide = false;
        if (length == 0xFF)
        {
            const uint16_t w = Word();
            if (w == 0xFFFE)
            {
                // The UTF-16 marker: the real length follows.
                wide = true;
                length = Byte();
                if (length == 0xFF)
                {
                    length = Word();
                    if (length == 0xFFFF)
                        length = Dword();
                }
            }
            else if (w == 0xFFFF)
                length = Dword();
            else
                length = w;
        }
        std::u16string text;
        if (wide)
        {
            // Take checks the size before resize runs, so a damaged, huge length throws before any
            // memory is allocated.
            const char* p = Take(static_cast<size_t>(length) * 2);
            text.resize(length);
            for (uint32_t i = 0; i < length; ++i)
                text[i] = static_cast<char16_t>(static_cast<uint8_t>(p[2 * i]) |
                                                static_cast<uint8_t>(p[2 * i + 1]) << 8);
        }
        else
        {
            const char* p = Take(length);
            // Each narrow byte becomes one code unit with the same value.
            for (uint32_t i = 0; i < length; ++i)
                text.push_back(static_cast<uint8_t>(p[i]));
        }
        return text;
    }
    uint32_t Count()
    {
        const uint16_t w = Word();
        return w == 0xFFFF ? Dword() : w;
    }
    // The class name of a new object, "" for null; an object read before is
    // a damage here (the format never references one twice).
    std::string Reference()
    {
        const uint16_t tag = Word();
        if (tag == 0)
            return {};
        uint32_t classNumber = 0;
        if (tag == 0xFFFF)
        {
            Word(); // schema
            const uint16_t n = Word();
            // The class name is stored as narrow bytes, as NewObject writes it.
            std::string name(Take(n), n);
            // The same numbering as the writer: the class takes m_next and its object the number
            // after it.
            m_classes[m_next++] = name;
            ++m_next;
            return name;
        }
        if (tag == 0x7FFF)
        {
            const uint32_t big = Dword();
            // In the 32-bit form, a clear high bit would refer to an object.
            if ((big & 0x80000000u) == 0)
                throw Damaged{"an object referenced twice"};
            classNumber = big & 0x7FFFFFFFu;
        }
        else if ((tag & 0x8000) != 0)
            classNumber = tag & 0x7FFFu;
        else
            throw Damaged{"an object referenced twice"};
        const auto it = m_classes.find(classNumber);
        if (it == m_classes.end())
            throw Damaged{"an unknown class number"};
        // The new object uses up a number, so the count stays in step with the writer's.
        ++m_next;
        return it->second;
    }
    void Expect(const std::string& className)
    {
        const std::string got = Reference();
        if (got != className)
            throw Damaged{"expected " + className + ", found '" + got + "'"};
    }
    bool AtEnd() const { return m_pos == m_bytes.size(); }

private:
    const char* Take(size_t n)
    {
        // Compares against the bytes left rather than computing m_pos + n, so a huge n cannot
        // overflow.
        if (n > m_bytes.size() - m_pos)
            throw Damaged{"the stream ends early"};
        const char* p = m_bytes.data() + m_pos;
        m_pos += n;
        return p;
    }

    const std::string& m_bytes;
    size_t m_pos = 0;
    uint32_t m_next = 1;
    std::map<uint32_t, std::string> m_classes;
};

void ReadRecordFields(ArchiveReader& a, StoredRecord& r, int depth)
{
    // The limit bounds the recursion on damaged input; a session record at depth 0 allows 13
    // levels in all.
    if (depth > 12)
        throw Damaged{"records nested too deeply"};
    r.id = a.Dword();
    r.number = a.Dword();
    r.format = a.Word();
    r.flags = a.Word();
    const uint32_t values = a.Count();
    for (uint32_t i = 0; i < values; ++i)
    {
        a.Expect("CDataValue");
        const uint16_t flags = a.Word();
        r.valueFlags.push_back(flags);
        // Flag bit 4 marks a text value. Otherwise a dword is skipped and an empty text is kept,
        // so values and valueFlags stay in step by index.
        if ((flags & 4) != 0)
            r.values.push_back(a.Text());
        else
        {
            a.Dword();
            r.values.emplace_back();
        }
    }
    // A nonzero dword means a list of child records follows.
    if (a.Dword() != 0)
    {
        const uint32_t children = a.Count();
        for (uint32_t i = 0; i < children; ++i)
        {
            StoredRecord child;
            child.className = a.Reference();
            // Only the two record classes are accepted as children.
            if (child.className != "CDataRecord" && child.className != "CDataRecordSession")
                throw Damaged{"a child that is no record"};
            ReadRecordFields(a, child, depth + 1);
            r.children.push_back(std::move(child));
        }
    }
}

} // namespace

bool ReadStoredFile(const std::string& path, StoredFile& file, std::string& error)
{
    // Open is given the error text to fill in when it fails.
    auto reader = tessaly::storage::CompoundFileReader::Open(path, &error);
    if (!reader)
        return false;
    std::string bytes;
    // Every call overwrites the one shared buffer, so a reader is valid only until the next stream
    // is read. The session loop is done with the data reader before it opens the annotations.
    auto stream = [&](const std::string& name) -> const std::string&
    {
        if (!reader->ReadStream(name, bytes))
            throw Damaged{"no stream " + name};
        return bytes;
    };
    try
    {
        {
            ArchiveReader a(stream("stream_version"));
            file.formatName = a.Text();
            // Five version numbers; the third decides whether an extra block follows the dates.
            for (int i = 0; i < 5; ++i)
                file.versions.push_back(a.Dword());
            // The first two dates are skipped; only the third is kept, as the session date.
            a.DateTime();
            a.DateTime();
            file.sessionDate = a.DateTime();
            if (file.versions[2] > 0)
            {
                for (int i = 0; i < 3; ++i)
                    a.Word();
                for (int i = 0; i < 3; ++i)
                    a.Dword();
            }
        }
        // Kept as raw bytes, not parsed.
        file.interfaceBytes = stream("stream_interface");
        {
            ArchiveReader a(stream("stream_index"));
            const uint32_t n = a.Count();
            for (uint32_t i = 0; i < n; ++i)
            {
                a.Expect("CSession");
                StoredContentsEntry e;
                e.subject = a.Dword();
                e.session = a.Dword();
                e.experiment = a.Text();
                e.index = a.Dword();
                for (int k = 0; k < 4; ++k)
                    a.Dword(); // the GUID
                file.contents.push_back(e);
            }
        }
        {
            ArchiveReader a(stream("stream_levels"));
            const uint32_t n = a.Count();
            for (uint32_t i = 0; i < n; ++i)
            {
                a.Expect("CLevelDescriptor");
                StoredLevel l;
                l.name = a.Text();
                l.level = a.Dword();
                a.Dword();
                file.levels.push_back(l);
            }
        }
        {
            ArchiveReader a(stream("stream_variables"));
            const uint32_t n = a.Count();
            for (uint32_t i = 0; i < n; ++i)
            {
                StoredVariable v;
                v.key = a.Text();
                a.Expect("CVariableDescriptor");
                v.name = a.Text();
                v.type = a.Dword();
                a.Dword();
                v.flags = a.Word();
                // Type 3 carries enumeration entries, which are read and thrown away.
                if (v.type == 3)
                {
                    const uint32_t entries = a.Count();
                    for (uint32_t k = 0; k < entries; ++k)
                    {
                        a.Word();
                        a.Expect("CEnum");
                        a.Text();
                        a.Word();
                    }
                }
                const uint32_t levels = a.Count();
                for (uint32_t k = 0; k < levels; ++k)
                    v.levels.push_back(a.Dword());
                file.variables.push_back(std::move(v));
            }
        }
        {
            ArchiveReader a(stream("stream_recordformat"));
            const uint32_t n = a.Count();
            for (uint32_t i = 0; i < n; ++i)
            {
                StoredFormat f;
                f.key = a.Word();
                a.Expect("CRecordFormatDescriptor");
                f.id = a.Word();
                a.Word();
                f.level = a.Dword();
                const uint32_t names = a.Count();
                for (uint32_t k = 0; k < names; ++k)
                    f.names.push_back(a.Text());
                file.formats.push_back(std::move(f));
            }
        }
        // One storage per contents entry, named 1, 2 and so on by position; the entry's own fields
        // are not used.
        for (const StoredContentsEntry& e : file.contents)
        {
            (void)e;
            const std::string storage = std::to_string(file.sessions.size() + 1);
            ArchiveReader a(stream(storage + "/stream_data"));
            StoredSession s;
            s.storage = a.Dword();
            s.subject = a.Dword();
            s.experiment = a.Text();
            s.created = a.DateTime();
            a.DateTime();
            a.DateTime();
            a.Word();
            a.Word();
            s.record.className = "CDataRecordSession";
            ReadRecordFields(a, s.record, 0);
            // Each session stream must be read to its last byte.
            if (!a.AtEnd())
                throw Damaged{"bytes after the session record"};
            ArchiveReader notes(stream(storage + "/stream_annotations"));
            // Any annotation makes the whole read fail.
            if (notes.Count() != 0)
                throw Damaged{"annotations this reader does not read"};
            file.sessions.push_back(std::move(s));
        }
    }
    catch (const Damaged& d)
    {
        // Whatever was read before the damage stays in file.
        error = d.what;
        return false;
    }
    return true;
}

} // namespace tessaly::datafile
