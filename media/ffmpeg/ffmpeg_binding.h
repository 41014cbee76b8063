// The FFmpeg libraries, loaded at run time: the display module does not link
// against them, so a machine without them loses only its movies. One binding
// per process, made for the first FFmpeg player and kept for the rest of the
// run: loading the libraries costs far more than a load of a sound or movie.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each library with its entry points, in the order the status tests them.
// The signatures are FFmpeg 5.1's own (send/receive decoding).
#define TESSALY_FFMPEG_LIBRARIES(LIB)                                                                        \
    LIB(avcodec, "libavcodec.so.59", 1,                                                                      \
        ENTRY(avcodec_find_decoder) ENTRY(avcodec_alloc_context3) ENTRY(avcodec_parameters_to_context)       \
            ENTRY(avcodec_open2) ENTRY(avcodec_send_packet) ENTRY(avcodec_receive_frame)                     \
                ENTRY(avcodec_flush_buffers) ENTRY(avcodec_free_context) ENTRY(av_packet_alloc)              \
                    ENTRY(av_packet_free) ENTRY(av_packet_unref) ENTRY(avcodec_get_name)                     \
                        ENTRY(avcodec_descriptor_get))                                                       \
    LIB(avformat, "libavformat.so.59", 2,                                                                    \
        ENTRY(avformat_open_input) ENTRY(avformat_find_stream_info) ENTRY(av_find_best_stream)               \
            ENTRY(av_read_frame) ENTRY(avformat_seek_file) ENTRY(avformat_close_input)                       \
                ENTRY(av_format_inject_global_side_data))                                                    \
    LIB(avutil, "libavutil.so.57", 3,                                                                        \
        ENTRY(av_frame_alloc) ENTRY(av_frame_free) ENTRY(av_frame_unref) ENTRY(av_rescale_q)                 \
            ENTRY(av_image_get_buffer_size) ENTRY(av_image_fill_arrays) ENTRY(av_malloc) ENTRY(av_free)      \
                ENTRY(av_log_set_level) ENTRY(av_strerror) ENTRY(av_get_pix_fmt_name))                       \
    LIB(swscale, "libswscale.so.6", 4, ENTRY(sws_scale) ENTRY(sws_getCachedContext) ENTRY(sws_freeContext))  \
    LIB(swresample, "libswresample.so.4", 5,                                                                 \
        ENTRY(swr_free) ENTRY(swr_alloc_set_opts2) ENTRY(swr_init) ENTRY(swr_convert)                        \
            ENTRY(swr_inject_silence))

class CFFmpegBinding
{
public:
    // Loads every library from the folder (empty: the system's library
    // search) and binds what it finds; nothing here fails as a whole.
    explicit CFFmpegBinding(const std::string& folder = {});
    ~CFFmpegBinding();
    CFFmpegBinding(const CFFmpegBinding&) = delete;
    CFFmpegBinding& operator=(const CFFmpegBinding&) = delete;

    // 0 when everything is bound; else the code of the first gap in table
    // order: -N01 library N not loaded, -N03 onward its missing entry points.
    int32_t GetStatus() const;
    // The loader's message for the first library that failed to load.
    std::string GetLoadError() const { return m_strLoadError; }

#define ENTRY(name) decltype(&::name) name = nullptr;
#define LIB(lib, file, number, entries)                                                                      \
    void* m_h_##lib = nullptr;                                                                               \
    entries
    TESSALY_FFMPEG_LIBRARIES(LIB)
#undef LIB
#undef ENTRY

    // The process's binding, made on first use (under the movie lock).
    static CFFmpegBinding* Get();
    // The count of living FFmpeg users. The binding outlives the last one:
    // the next user finds the libraries loaded.
    static void AddUser();
    static void ReleaseUser();
    // Where the process's binding loads from (tests); empty for the system.
    // A binding from another folder that no user holds is dropped.
    static void SetFolder(const std::string& folder);
    // How many times the process has loaded the libraries.
    static int32_t GetLoadCount();
    // The module's movie lock: the binding and its user count.
    static std::mutex& MovieLock();

private:
    std::string m_strLoadError;
};
