// The compound-file writer and reader over libgsf's OLE2 implementation.
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "platform/file/replace_file.h"
#include "platform/module/module.h"
#include "platform/storage/storage.h"

namespace tessaly::storage
{
namespace
{

// libgsf is initialised once per process, even when several threads get here at the same time.
// Both CreateCompoundFile and CompoundFileReader::Open call this first.
void EnsureGsf()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // GLib keeps libgsf's types for the life of the
                       // process: libgsf must stay loaded as long, even when
                       // the module writing with it is unloaded.
                       KeepLoadedForProcess(reinterpret_cast<const void*>(&gsf_init));
                       gsf_init();
                   });
}

// Ends a gsf output once; a second call gives the first result.
class GsfOutputEnd
{
public:
    // Takes over the caller's reference to the output and releases it in the destructor.
    explicit GsfOutputEnd(GsfOutput* output) : m_output(output) {}
    GsfOutputEnd(const GsfOutputEnd&) = delete;
    GsfOutputEnd& operator=(const GsfOutputEnd&) = delete;
    // An output that was never ended is ended here, so dropping a writer still finishes its part
    // of the file; the result is lost.
    ~GsfOutputEnd()
    {
        End();
        g_object_unref(m_output);
    }
    // m_ok combines earlier write failures with the close. When the output is already closed, the
    // error recorded on it decides.
    bool End()
    {
        if (!m_ended)
        {
            m_ended = true;
            // An OLE2 root closes its sink itself.
            if (gsf_output_is_closed(m_output))
                m_ok = gsf_output_error(m_output) == nullptr && m_ok;
            else
                m_ok = gsf_output_close(m_output) && m_ok;
        }
        return m_ok;
    }
    // Refused after End or after any failure. A zero-byte write succeeds without reaching libgsf.
    bool Write(const void* bytes, size_t size)
    {
        if (m_ended || !m_ok)
            return false;
        if (size > 0 && !gsf_output_write(m_output, size, static_cast<const guint8*>(bytes)))
            m_ok = false;
        return m_ok;
    }
    GsfOutput* Get() const { return m_output; }

private:
    GsfOutput* m_output;
    bool m_ended = false;
    bool m_ok = true;
};

class GsfStreamWriter : public IStreamWriter
{
public:
    GsfStreamWriter(GsfOutput* output, ReplacementFile* file) : m_out(output), m_file(file) {}
    bool Write(const void* bytes, size_t size) override
    {
        // A large stream goes through to the file as it is written.
        m_file->CountWritten(size);
        return m_out.Write(bytes, size);
    }
    bool Close() override { return m_out.End(); }

private:
    GsfOutputEnd m_out;
    ReplacementFile* m_file;
};

// Declared ahead so GsfStorageWriter can create child storages of its own type.
std::unique_ptr<IStorageWriter> MakeStorage(GsfOutput* output, ReplacementFile* file);

class GsfStorageWriter : public IStorageWriter
{
public:
    GsfStorageWriter(GsfOutput* output, ReplacementFile* file) : m_out(output), m_file(file) {}
    // Child storages and streams share this writer's ReplacementFile pointer.
    std::unique_ptr<IStorageWriter> CreateStorage(std::string_view name) override
    {
        GsfOutput* child = NewChild(name, true);
        return child != nullptr ? MakeStorage(child, m_file) : nullptr;
    }
    std::unique_ptr<IStreamWriter> CreateStream(std::string_view name) override
    {
        GsfOutput* child = NewChild(name, false);
        return child != nullptr ? std::make_unique<GsfStreamWriter>(child, m_file) : nullptr;
    }
    bool Close() override { return m_out.End(); }

protected:
    // The length is checked in bytes, so a 31-character ASCII name passes and 32 characters are
    // refused. The copy gives libgsf a NUL-terminated string.
    GsfOutput* NewChild(std::string_view name, bool isStorage)
    {
        // The format keeps names of at most 31 UTF-16 units.
        if (name.empty() || name.size() > 31 || name.find('/') != std::string_view::npos)
            return nullptr;
        const std::string copy(name);
        return gsf_outfile_new_child(GSF_OUTFILE(m_out.Get()), copy.c_str(), isStorage);
    }

    GsfOutputEnd m_out;
    ReplacementFile* m_file; // the compound file's, which outlives its storages
};

std::unique_ptr<IStorageWriter> MakeStorage(GsfOutput* output, ReplacementFile* file)
{
    return std::make_unique<GsfStorageWriter>(output, file);
}

// Owns the ReplacementFile, a FILE on a duplicate of its descriptor, the stdio sink over that
// FILE, and the OLE2 root writing into the sink. Each layer writes into the one below it, so they
// are ended from the root down.
class GsfCompoundFileWriter : public ICompoundFileWriter
{
public:
    GsfCompoundFileWriter(std::unique_ptr<ReplacementFile> file, FILE* stream, GsfOutput* sink,
                          GsfOutput* root)
        : m_file(std::move(file)), m_stream(stream), m_sink(std::make_unique<GsfOutputEnd>(sink)),
          m_root(std::make_unique<GsfStorageWriter>(root, m_file.get()))
    {
    }
    // The root is ended first because closing it writes into the sink; the sink is ended before
    // the FILE under it is closed. m_file is destroyed last, as the first member declared.
    ~GsfCompoundFileWriter() override
    {
        m_root.reset();
        m_sink.reset();
        if (m_stream != nullptr)
            std::fclose(m_stream);
    }
    std::unique_ptr<IStorageWriter> CreateStorage(std::string_view name) override
    {
        return m_root->CreateStorage(name);
    }
    std::unique_ptr<IStreamWriter> CreateStream(std::string_view name) override
    {
        return m_root->CreateStream(name);
    }
    bool Close() override { return m_root->Close(); }
    // Each step runs even after an earlier one fails, and the reason is kept before a later call
    // can overwrite errno. The stream is always closed and nulled, so the destructor does not
    // close it twice. Only when every step succeeded is the temporary file given its real name;
    // otherwise it is abandoned.
    bool Commit() override
    {
        // The root writes its directory and allocation tables into the sink
        // when it closes; every step must have reached the file.
        bool ok = m_root->Close();
        ok = m_sink->End() && ok;
        ok = std::fflush(m_stream) == 0 && !std::ferror(m_stream) && ok;
        if (!ok)
            KeepError(errno);
        ok = std::fclose(m_stream) == 0 && ok;
        m_stream = nullptr;
        if (!ok)
        {
            KeepError(errno);
            m_file->Abandon();
            return false;
        }
        if (!m_file->Commit())
        {
            KeepError(errno);
            return false;
        }
        return true;
    }
    // A kept reason comes first; otherwise the sink's GError code is used when it is positive.
    int GetSystemError() const override
    {
        if (m_error != 0)
            return m_error;
        // The file's own writer records the reason of a failed write.
        const GError* error = m_sink ? gsf_output_error(m_sink->Get()) : nullptr;
        return error != nullptr && error->code > 0 ? error->code : 0;
    }

private:
    std::unique_ptr<ReplacementFile> m_file;
    FILE* m_stream;
    // The first reason seen; the sink's own is preferred when it has one.
    void KeepError(int fallback)
    {
        // Only the first failure's reason is kept; later failures find m_error already set.
        if (m_error == 0)
            m_error = GetSystemError();
        if (m_error == 0)
            m_error = fallback;
    }

    // Declared before m_root, though the destructor's explicit resets decide the order anyway.
    std::unique_ptr<GsfOutputEnd> m_sink;
    std::unique_ptr<GsfStorageWriter> m_root;
    int m_error = 0;
};

} // namespace

// The descriptor is duplicated so that closing the FILE does not close the ReplacementFile's own
// descriptor. With TRUE, libgsf leaves the FILE open, and the writer closes it itself. The path
// given to libgsf is only a name, because the writes go through the stream.
std::unique_ptr<ICompoundFileWriter> CreateCompoundFile(const std::filesystem::path& path, bool keepOld)
{
    EnsureGsf();
    auto file = std::make_unique<ReplacementFile>(path);
    if (!file->IsOpen())
        return nullptr;
    if (keepOld)
        file->KeepOldAside();
    const int fd = ::dup(file->Fd());
    FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (stream == nullptr)
    {
        // close may change errno, so the reason from dup or fdopen is saved and restored for the
        // caller.
        const int saved = errno;
        if (fd >= 0)
            ::close(fd);
        errno = saved;
        return nullptr;
    }
    GsfOutput* sink = gsf_output_stdio_new_FILE(file->TemporaryPath().c_str(), stream, TRUE);
    GsfOutfile* root = sink != nullptr ? gsf_outfile_msole_new(sink) : nullptr;
    if (root == nullptr)
    {
        if (sink != nullptr)
            g_object_unref(sink);
        std::fclose(stream);
        // The header promises errno on failure, and libgsf gives none here.
        errno = ENOMEM;
        return nullptr;
    }
    return std::make_unique<GsfCompoundFileWriter>(std::move(file), stream, sink, GSF_OUTPUT(root));
}

namespace
{

// Holds one reference to the root storage for its whole life.
class GsfCompoundFileReader : public CompoundFileReader
{
public:
    explicit GsfCompoundFileReader(GsfInfile* root) : m_root(root) {}
    ~GsfCompoundFileReader() override { g_object_unref(m_root); }

    // A missing path or a path naming a stream gives an empty list; a child without a name is
    // listed as an empty string.
    std::vector<std::string> List(std::string_view storagePath) const override
    {
        std::vector<std::string> names;
        GsfInput* node = Find(storagePath);
        if (node == nullptr || !GSF_IS_INFILE(node))
        {
            if (node != nullptr)
                g_object_unref(node);
            return names;
        }
        GsfInfile* dir = GSF_INFILE(node);
        const int count = gsf_infile_num_children(dir);
        for (int i = 0; i < count; ++i)
        {
            const char* name = gsf_infile_name_by_index(dir, i);
            names.emplace_back(name != nullptr ? name : "");
        }
        g_object_unref(node);
        return names;
    }

    // Reads the whole stream in one call. An empty stream gives empty bytes and true.
    bool ReadStream(std::string_view streamPath, std::string& bytes) const override
    {
        GsfInput* node = Find(streamPath);
        if (node == nullptr)
            return false;
        bool ok = true;
        const gsf_off_t size = gsf_input_size(node);
        bytes.assign(static_cast<size_t>(size), '\0');
        if (size > 0)
            ok = gsf_input_read(node, static_cast<size_t>(size), reinterpret_cast<guint8*>(bytes.data())) !=
                 nullptr;
        g_object_unref(node);
        return ok;
    }

private:
    // A new reference to the node at the path; null when it is missing.
    GsfInput* Find(std::string_view path) const
    {
        // The walk starts from a new reference to the root, so an empty path returns the root
        // itself. Each step releases the parent once it holds the child, so exactly one reference
        // is returned. For example, "1/stream_data" looks up "1", then "stream_data".
        GsfInput* node = GSF_INPUT(g_object_ref(m_root));
        while (!path.empty())
        {
            const size_t slash = path.find('/');
            const std::string name(path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            GsfInput* child =
                GSF_IS_INFILE(node) ? gsf_infile_child_by_name(GSF_INFILE(node), name.c_str()) : nullptr;
            g_object_unref(node);
            if (child == nullptr)
                return nullptr;
            node = child;
        }
        return node;
    }

    GsfInfile* m_root;
};

} // namespace

// The local reference to the input is released whether or not a root was made. The reason is
// libgsf's message when it gives one, otherwise a fixed text.
std::unique_ptr<CompoundFileReader> CompoundFileReader::Open(const std::filesystem::path& path,
                                                             std::string* error)
{
    EnsureGsf();
    GError* err = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &err);
    GsfInfile* root = input != nullptr ? gsf_infile_msole_new(input, &err) : nullptr;
    if (input != nullptr)
        g_object_unref(input);
    if (root == nullptr)
    {
        if (error != nullptr)
            *error = err != nullptr ? err->message : "not a compound file";
        if (err != nullptr)
            g_error_free(err);
        return nullptr;
    }
    return std::make_unique<GsfCompoundFileReader>(root);
}

} // namespace tessaly::storage
