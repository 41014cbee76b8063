// Short sounds (at most 4000 ms) decoded whole into a static output buffer
// and shared by everyone who asks for the same file on the same device:
// the feedback sounds of slide buttons. An entry lives exactly as long as
// someone holds it; there is no eviction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "media/soundpath/direct_sound.h"
#include "platform/export.h"

class CSoundDevice;

// Every live object of T in one list, in the order they were made.
template <class T> class CCachedObject : public CReferencedObject
{
public:
    static T* GetFirst() { return static_cast<T*>(s_pFirst); }
    T* GetNext() const { return static_cast<T*>(m_pNext); }

protected:
    // The links are kept as the base: an object joins the list in this
    // constructor, before its T part exists, and a pointer to T may only be
    // formed once it does.
    CCachedObject()
    {
        m_pPrevious = s_pLast;
        if (s_pLast)
            s_pLast->m_pNext = this;
        else
            s_pFirst = this;
        s_pLast = this;
    }
    ~CCachedObject() override
    {
        (m_pPrevious ? m_pPrevious->m_pNext : s_pFirst) = m_pNext;
        (m_pNext ? m_pNext->m_pPrevious : s_pLast) = m_pPrevious;
    }

private:
    CCachedObject* m_pNext = nullptr;
    CCachedObject* m_pPrevious = nullptr;
    static inline CCachedObject* s_pFirst = nullptr;
    static inline CCachedObject* s_pLast = nullptr;
};

class TESSALY_EXPORT CCachedSound : public CCachedObject<CCachedSound>
{
public:
    // Makes the holder hold the sound of the file for the device (null or
    // empty: any sound device): what it holds already when that is the
    // sound, else an entry made earlier, else a new one. An empty file name
    // empties the holder. Loading errors (101, 18028, 18043, -999) pass to
    // the caller and leave the holder as it was.
    static void Load(CRef<CCachedSound>& holder, const char* deviceName, const std::string& fileName);
    // What a load checks before it decodes anything, and nothing more: the
    // file is there (18028) and so is a sound device (18043); with the
    // device open and `open` set, the file is opened as a load opens it,
    // which finds its sound stream and a decoder for it (-999, 18044, 109,
    // 18045), and closed again; only a sound that its file says is longer
    // than a load takes is decoded, to tell whether it fits (-999). An
    // empty file name passes, as it loads no sound. Answers whether the
    // file was opened.
    static bool CheckBeforeLoad(const char* deviceName, const std::string& fileName, bool open = true);
    // The first entry for which Is holds, or an empty holder.
    static CRef<CCachedSound> Find(const char* deviceName, const std::string& fileName);

    // The file name equals this entry's (ignoring case) and the device name
    // is null or equals this entry's (ignoring case).
    bool Is(const char* deviceName, const std::string& fileName) const;
    // Plays the sound from where its cursor stands; nothing when the device
    // was closed at the load. -999 when the output refuses.
    void Play();

    // The decoded sound's format and bytes in its buffer (0 without one).
    const dsound::WAVEFORMATEX& GetFormat() const { return m_format; }
    uint32_t GetBytes() const { return m_nBytes; }

protected:
    CCachedSound(const char* deviceName, const std::string& fileName);
    ~CCachedSound() override;

    // Decodes the whole file in the device's format (when it enforces its
    // own); the byte count. -999 when the sound is longer than maxMs.
    static uint32_t LoadWaveform(CSoundDevice* device, const std::string& fileName, int32_t maxMs,
                                 std::vector<uint8_t>& data, dsound::WAVEFORMATEX* format);
    // A static output buffer holding the bytes.
    static dsound::IDirectSoundBuffer* CreateDSoundBuffer(dsound::IDirectSound* directSound,
                                                          const dsound::WAVEFORMATEX& format, uint32_t bytes,
                                                          const uint8_t* data);

private:
    // The device for the file's sound, referenced, once the file is found.
    static CSoundDevice* FindDeviceForFile(const char* deviceName, const std::string& fileName);

    std::string m_strFileName;
    std::string m_strDeviceName;
    // The buffer lives in the device's output: the device stays as long as
    // the sound does, even when the script let go of it, and goes after it.
    CRtePtr<CSoundDevice> m_pDevice;
    dsound::IDirectSound* m_pDirectSound = nullptr;
    dsound::IDirectSoundBuffer* m_pBuffer = nullptr;
    dsound::WAVEFORMATEX m_format{};
    uint32_t m_nBytes = 0;
};
