// The FFmpeg movie player: a decode thread reads the file and fills a
// bounded queue of converted pictures; on the script thread each pass of the
// display's run loop takes pictures into the frame collection and hands the
// one due at the coming refresh to the player's frame host.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/rte_ptr.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/surface_pool.h"
#include "display/movies/ffmpeg_decoder.h"
#include "display/movies/render_frame.h"
#include "display/stimuli/slide_movie_player.h"
#include "platform/display/vertical_blank.h"

class CClock;
class CSoundBuffer;

// The frame scheduling, positions, sound and statistics are the same for
// every producer of pictures; a producer other than FFmpeg's decode thread
// (the media graph's video renderer) overrides the producer hooks below.
class CMoviePlayerFFmpeg : public CMoviePlayerBase, public IFramePathRenderer
{
public:
    CMoviePlayerFFmpeg();
    ~CMoviePlayerFFmpeg() override;

    // The player interface.
    void Open(const std::string& fileName) override;
    void Close() override;
    void Shutdown() override { Close(); }
    void SetDisplayDevice(CDisplayDevice* device) override;
    void SetVisible(bool visible) override;
    void SetEndMovieAction(int32_t action) override;
    void SetStartPosition(CMovieFrameTime position) override;
    void SetStopPosition(CMovieFrameTime position) override;
    // Moves the picture (the producer starts again at the position, limited
    // to the movie) and the sound of a playing movie with it.
    void SetCurrentPosition(CMovieFrameTime time) override;
    void PrepareFrames() override;
    void ShowFirstFrame() override;
    void Start() override;
    // Plays the movie's sound when it has one.
    void StartAudio() override;
    void Stop() override;
    void Pause() override;
    int32_t GetState() const override;
    void SetNextOnsetReached(bool reached) override;
    void SetOnsetTime(CMovieFrameTime time) override;
    void SetDestRect(const tessaly::display::Rect& rect) override;
    void SetSourceRect(const tessaly::display::Rect& rect) override;
    tessaly::display::Rect GetDestRect() const override;
    tessaly::display::Rect GetSourceRect() const;
    int32_t GetNativeWidth() const override { return m_nNativeWidth; }
    int32_t GetNativeHeight() const override { return m_nNativeHeight; }
    CMovieDisplayFrameManager* GetFrames() override;
    int32_t GetCurrentFrameNumber() const override { return m_nCurrentFrame; }
    CMovieFrameTime GetCurrentPosition() const override;
    int32_t GetFirstFrameTime() const override;
    double GetFrameRate() const override;
    int32_t GetFramesDisplayed() const override;
    int32_t GetFramesDropped() const override;
    bool GetRunAndPauseTimes(std::vector<uint64_t>& run, std::vector<uint64_t>& pause) const override;
    void Poll() override;
    void OnFrameStatusChanged(CMovieDisplayFrame* frame, int32_t previous) override;

    // The frame source.
    CRenderFrame* GetNextFrame() override;
    int32_t GetQueuedFrameCount() override;
    bool IsStreaming() override { return !m_bEndReached.load(); }
    int32_t GetResumeThreshold() override;
    void SetResumeThreshold(int32_t count) override;
    int32_t GetQueueLimit() override;
    void SetQueueLimit(int32_t count) override;

    // What the open found, for the load report and scripts.
    AVRational GetStreamFrameRate() const { return m_frameRate; }
    int64_t GetDurationMicro() const { return m_nDurationMicro; }
    std::string GetCodecName() const { return m_strCodec; }
    bool HasAudio() const { return m_bHasAudio; }
    CMovieFrameTime GetStartReference() const;
    // The movie's sound, with a reference added, or null: none in the
    // file, the codec configuration skips it, or no open sound device.
    CSoundBuffer* GetSoundBuffer() const;
    // Decoding faults of the last open (packets refused, broken pictures).
    int32_t GetDecodeFaults() const { return m_nDecodeFaults.load(); }

protected:
    // ---- the producer of pictures
    // Opens the file for pictures and fills in the native size, frame
    // rate, duration, codec and sound presence; raises the file's errors
    // with nothing left open.
    virtual void OpenProducer(const std::string& fileName);
    // Starts producing (paused until enabled) once the pool and host exist.
    virtual void StartProducer();
    // Ends production and frees what it holds; queued pictures go.
    virtual void StopProducer();
    // False when the producer could not be set going (11093 while
    // buffering, 11091 while playing).
    virtual bool SetDecodeEnabled(bool enabled);
    // True once the producer has delivered its last picture.
    virtual bool ProducerEnded() const { return m_bEndReached.load(); }
    // The start of the newest picture delivered (100-ns units).
    virtual int64_t LastDeliveredTime() const { return m_nLastDelivered.load(); }
    // Produces from the given time (100-ns units) on, with nothing of the
    // old position left queued; false when there is nothing to move.
    virtual bool SeekProducer(int64_t time);

    mutable std::recursive_mutex m_lock; // status, positions, rectangles
    CRtePtr<CDisplayDevice> m_pDevice;
    int32_t m_nNativeWidth = 0;
    int32_t m_nNativeHeight = 0;
    CMovieFrameTime m_startPosition;
    CMovieFrameTime m_stopPosition;
    AVRational m_frameRate{0, 1};
    int64_t m_nDurationMicro = 0;
    std::string m_strCodec;
    bool m_bHasAudio = false;
    tessaly::display::VerticalBlankSource* m_pBlankSource = nullptr;

private:
    void DecodeThread(int64_t fromMicro);
    // The decode thread from the start position (fromMicro < 0) or from a
    // position it seeks to first.
    void StartDecodeThread(int64_t fromMicro);
    void ForEachFrame(const std::function<void(CMovieDisplayFrame*)>& action);
    // One picture into the queue; false when it could not be made.
    bool Deliver(int64_t startMicro, int64_t durationMicro);
    // A surface of the native size for the next picture: one this player
    // made before and nobody holds any more, else a new one.
    std::shared_ptr<tessaly::display::Surface> PictureSurface();
    void StopThread();
    void ClearQueue();
    // One queued picture into the frame collection.
    void TakeFrame();
    void DropFrame(CDisplayFrame* frame, int32_t reason, uint64_t now);
    void ScheduleStep();
    // The next blank and the refresh period, 100-ns units of the realtime clock.
    void RefreshTimes(int64_t now, int64_t& next, int64_t& period);
    bool MovieGoesOn();
    // True when the movie is to start after its first picture (a start
    // position, or a current position written before it played).
    bool StartsAfterTheBeginning() const;
    // One picture's length by the stream's frame rate (100-ns units).
    int64_t FrameUnits() const;
    CRtePtr<CMovieDisplayFrame> FrameAt(int32_t number);
    uint64_t NowMicro() const;
    void RemoveHost();
    // Moves the sound to the time (100-ns units): at once while it plays,
    // else from there when it next plays.
    void MoveSound(int64_t time);
    // The sound of the file through the first open sound device; null when
    // there is none to play (no device, no sound stream). Other errors of
    // the sound module pass on.
    CRtePtr<CSoundBuffer> CreateSoundBuffer(const std::string& path);
    // Stops the sound and takes it off its device, so that it goes with
    // the last reference.
    static void ReleaseSound(CRtePtr<CSoundBuffer> sound);

    CClock* m_pClock = nullptr;
    CRef<CSurfaceBufferManager> m_pPool;
    CRtePtr<CMovieDisplayFrameManager> m_pFrames;
    CRtePtr<CDisplayFrameHost> m_pHost;
    int32_t m_nStatus = qzMovieStatusStopped;
    int32_t m_nCurrentFrame = 0;
    int32_t m_nStartFrame = 0;
    CMovieFrameTime m_lastDisplayed;
    CMovieFrameTime m_startReference;
    CMovieFrameTime m_seekPosition;
    int32_t m_nEndMovieAction = 0;
    bool m_bRunEnded = true;
    // After a move of the position the start reference is taken from the
    // first frame of the new position when it is scheduled.
    bool m_bTimeFromStartFrame = false;
    bool m_bVisible = true;
    tessaly::display::Rect m_rcSource{};
    tessaly::display::Rect m_rcDest{};
    std::vector<uint64_t> m_runTimes;
    std::vector<uint64_t> m_pauseTimes;
    CRtePtr<CSoundBuffer> m_pSound;
    // The sound of a movie whose pictures have ended, playing to its end.
    CRtePtr<CSoundBuffer> m_pSoundTail;
    // The sound was started since the picture last was (under m_lock).
    bool m_bSoundStarted = false;

    // The decode thread and what it shares with the script thread.
    CFFmpegDecoder m_decoder; // the thread's alone while it runs
    tessaly::display::PixelFormat m_surfaceFormat = tessaly::display::PixelFormat::Xrgb8888;
    // The picture surfaces made for this open (the decode thread's alone),
    // used again once their frames have gone: a 1080p movie would
    // otherwise make, clear and fault in 8 MB for every picture.
    std::vector<std::shared_ptr<tessaly::display::Surface>> m_pictureSurfaces;
    std::thread m_thread;
    std::mutex m_rendererLock; // the queue, the thresholds, decode enable
    std::condition_variable m_wake;
    std::deque<CRenderFrame*> m_queue; // each with a reference
    bool m_bDecodeEnabled = false;
    bool m_bStopRequest = false;
    int32_t m_nResumeThreshold = 5;
    int32_t m_nQueueLimit = 10;
    std::atomic<bool> m_bEndReached{false};
    std::atomic<int64_t> m_nLastDelivered{0}; // 100-ns units
    std::atomic<int32_t> m_nDecodeFaults{0};
    // Pictures of this open that could not be converted (the decode
    // thread's alone while it runs).
    int32_t m_nConversionFaults = 0;
    bool m_bUser = false; // counted as a user of the FFmpeg binding
    // In virtual time the display's time stands still while the decode
    // thread works for it, so that a run reads the same frames however
    // fast this machine decodes.
    std::thread::id m_decodeThreadId;
    bool m_bThreadRunning = false; // under the renderer lock
    void HoldTimeLocked();
};
