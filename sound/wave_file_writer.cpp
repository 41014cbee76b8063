/*
 * Writes a WAVE file through a temporary name beside the target. Open builds the RIFF header with
 * placeholder sizes and writes it to that temporary file. Write appends raw sample bytes and
 * counts them. Close patches the RIFF, fact and data size fields, syncs the file to disk and
 * renames it over the target. A failed Open or Close closes the stream and removes the temporary
 * file, and the destructor calls Close on a file still open.
 */
#include "sound/wave_file_writer.h"

#include <unistd.h>

#include "platform/file/output_file.h"
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace dsound;

namespace
{

// Appends v as four little-endian bytes, the byte order of RIFF size fields; e.g. 16 becomes the
// bytes 10 00 00 00.
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

CWaveFileWriter::~CWaveFileWriter()
{
    if (m_pFile)
        Close();
}

// Drops the recording without finishing it: closes the stream and deletes the temporary file,
// ignoring any removal error.
void CWaveFileWriter::Abandon()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    std::error_code ignored;
    if (!m_strTemporary.empty())
        std::filesystem::remove(m_strTemporary, ignored);
}

HRESULT CWaveFileWriter::Open(const std::string& path, const WAVEFORMATEX& format)
{
    if (m_pFile)
        Abandon();
    m_strPath = path;
    // The process id in the temporary name keeps two processes recording to the same target apart;
    // e.g. out.wav becomes out.wav.tmp1234 in process 1234.
    m_strTemporary = path + ".tmp" + std::to_string(::getpid());
    m_pFile = tessaly::OpenOutputStream(m_strTemporary, tessaly::OutputOpen::Replace);
    if (!m_pFile)
    {
        // Cleared so Abandon never removes a file this writer did not create.
        m_strTemporary.clear();
        return E_FAIL;
    }
    std::string header = "RIFF";
    Put32(header, 0);
    header += "WAVEfmt ";
    // A PCM format is written as its 16 bytes; any other whole, with its
    // extra bytes (which this writer is never given: they are not kept).
    const uint32_t formatBytes = format.wFormatTag == WAVE_FORMAT_PCM ? 16 : 18;
    Put32(header, formatBytes);
    // Copies the first formatBytes bytes of the struct exactly as they lie in memory, so the
    // struct's layout must match the on-disk fmt fields.
    header.append(reinterpret_cast<const char*>(&format), formatBytes);
    header += "fact";
    Put32(header, 4);
    // The fact value starts as 0xFFFFFFFF and Close rewrites it to 0.
    Put32(header, 0xFFFFFFFF);
    header += "data";
    Put32(header, 0);
    // Where the samples begin: for PCM, 8 + 8 + 4 + 16 + 12 + 8 = 56 bytes. Close counts back from
    // here to find the fact and data size fields.
    m_nDataOffset = static_cast<uint32_t>(header.size());
    m_nDataBytes = 0;
    // Kept so that Close refuses to finish a file whose header or any Write fell short.
    m_bFailed = std::fwrite(header.data(), 1, header.size(), m_pFile) != header.size();
    if (m_bFailed)
    {
        Abandon();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveFileWriter::Write(uint32_t bytes, const uint8_t* data, uint32_t* written)
{
    if (!m_pFile)
        return CO_E_NOTINITIALIZED;
    if (!data || !written)
        return E_INVALIDARG;
    *written = static_cast<uint32_t>(std::fwrite(data, 1, bytes, m_pFile));
    // A short write is still counted, but the failure flag then makes Close discard the whole
    // file.
    m_nDataBytes += *written;
    if (*written != bytes)
    {
        m_bFailed = true;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveFileWriter::Close()
{
    if (!m_pFile)
        return CO_E_NOTINITIALIZED;
    // The finished file must fit the 32-bit RIFF size, so the data plus the header may not exceed
    // 0xFFFFFFFF bytes.
    bool ok = !m_bFailed && m_nDataBytes <= 0xFFFFFFFFu - m_nDataOffset;
    // RIFF chunks are padded to an even length. With 3 data bytes, one zero byte follows, the file
    // is 56 + 4 = 60 bytes, and its RIFF size is 52; the data size stays 3.
    if (ok && (m_nDataBytes & 1))
        ok = std::fputc(0, m_pFile) != EOF;
    if (ok)
    {
        const uint64_t fileBytes = m_nDataOffset + m_nDataBytes + (m_nDataBytes & 1);
        std::string riff, data, fact;
        Put32(riff, static_cast<uint32_t>(fileBytes - 8));
        Put32(data, static_cast<uint32_t>(m_nDataBytes));
        Put32(fact, 0);
        // The RIFF size goes at byte 4, the fact value 12 bytes before the data, and the data size
        // 4 bytes before it. fflush and fsync put the bytes on disk before the rename makes them
        // visible.
        ok = std::fseek(m_pFile, 4, SEEK_SET) == 0 && std::fwrite(riff.data(), 1, 4, m_pFile) == 4 &&
             std::fseek(m_pFile, m_nDataOffset - 8 - 4, SEEK_SET) == 0 &&
             std::fwrite(fact.data(), 1, 4, m_pFile) == 4 &&
             std::fseek(m_pFile, m_nDataOffset - 4, SEEK_SET) == 0 &&
             std::fwrite(data.data(), 1, 4, m_pFile) == 4 && std::fflush(m_pFile) == 0 &&
             ::fsync(::fileno(m_pFile)) == 0;
    }
    // The stream is closed in every case, and a failing fclose fails the whole Close.
    if (std::fclose(m_pFile) != 0)
        ok = false;
    m_pFile = nullptr;
    std::error_code ec;
    if (ok)
        std::filesystem::rename(m_strTemporary, m_strPath, ec);
    if (!ok || ec)
    {
        // On any failure the temporary file is removed, so neither name holds a partial recording.
        std::filesystem::remove(m_strTemporary, ec);
        m_strTemporary.clear();
        return E_FAIL;
    }
    m_strTemporary.clear();
    return S_OK;
}
