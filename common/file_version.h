// Reads the four-part version number compiled into a deliverable.
//
// On Linux a deliverable carries its version as a small record in an ELF
// section named ".tessaly_version" (a module places the record once, in a
// source file that is always linked, with TESSALY_DEFINE_VERSION_RECORD).
// The record is a 16-byte marker "TessalyVersion1" with its terminator,
// then the product version and the file version, each as four
// little-endian 32-bit words: major, minor, internal, build. CFileVersion
// finds the section through the file's section headers; a file without
// such a section has no version.
#pragma once

#include <cstdint>
#include <string>

struct TessalyVersionRecord
{
    char marker[16];
    uint32_t product[4];
    uint32_t file[4];
};

static_assert(sizeof(TessalyVersionRecord) == 48, "the record is stored byte for byte");

#define TESSALY_VERSION_SECTION ".tessaly_version"
#define TESSALY_VERSION_MARKER "TessalyVersion1"

// Places a version record with the given product and file versions.
#define TESSALY_DEFINE_VERSION_RECORD_OF(pMajor, pMinor, pInternal, pBuild, fMajor, fMinor, fInternal,       \
                                         fBuild)                                                             \
    extern "C" __attribute__((section(TESSALY_VERSION_SECTION), used, visibility("hidden")))                 \
    const TessalyVersionRecord tessalyVersionRecord = {                                                      \
        TESSALY_VERSION_MARKER, {pMajor, pMinor, pInternal, pBuild}, {fMajor, fMinor, fInternal, fBuild}};

// Places the record of the product version the build defines, which is also
// the file version.
#define TESSALY_DEFINE_VERSION_RECORD()                                                                      \
    TESSALY_DEFINE_VERSION_RECORD_OF(TESSALY_VERSION_MAJOR, TESSALY_VERSION_MINOR, TESSALY_VERSION_INTERNAL, \
                                     TESSALY_VERSION_BUILD, TESSALY_VERSION_MAJOR, TESSALY_VERSION_MINOR,    \
                                     TESSALY_VERSION_INTERNAL, TESSALY_VERSION_BUILD)

class CFileVersion
{
public:
    CFileVersion() = default;
    virtual ~CFileVersion() = default;

    // Reads the product version (product set) or the file version of the
    // file's record. False for a null path, a missing or unreadable file, a
    // file that is not ELF or has no valid record; the parts then keep their
    // previous values.
    bool Load(const char* path, bool product);

    uint32_t m_nMajor = 0;
    uint32_t m_nMinor = 0;
    uint32_t m_nInternal = 0;
    uint32_t m_nBuild = 0;
};
