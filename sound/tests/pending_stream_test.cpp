// A presenter asks whether its decoding thread may still give bytes while
// that thread runs: the answer must hold whenever the thread ends.
#include <gtest/gtest.h>

#include <cstdint>

#include "sound/pending_stream.h"

namespace
{
// The decoding thread as the reader sees it: bytes queued, and whether it
// has marked its end. `finishWhenLookedAt` makes the thread queue its last
// bytes and mark the end just after the reader's first look at either, the
// race a loaded machine gives.
struct Decoder
{
    int32_t queued = 0;
    bool ended = false;
    int32_t lastBytes = 0;
    bool finishWhenLookedAt = false;
    void MaybeFinish()
    {
        if (!finishWhenLookedAt)
            return;
        finishWhenLookedAt = false;
        queued += lastBytes;
        ended = true;
    }
    bool Pending()
    {
        return tonekit::StreamStillPending(
            [&]
            {
                const bool seen = ended;
                MaybeFinish();
                return seen;
            },
            [&]
            {
                const int32_t seen = queued;
                MaybeFinish();
                return seen;
            });
    }
};
} // namespace

TEST(PendingStream, TheLastBytesQueuedAsTheReaderLooksAreNeverTakenForTheEnd)
{
    struct Case
    {
        const char* name;
        Decoder decoder;
        bool pending;
    } cases[] = {
        {"still decoding, nothing queued", {0, false, 0, false}, true},
        {"ended, bytes left", {4096, true, 0, false}, true},
        {"ended, nothing left", {0, true, 0, false}, false},
        // The reader found nothing queued; the thread then queued the
        // sound's last 102,400 bytes and ended before the reader looked at
        // the end. Taking that for the end cut sounds short under load.
        {"the thread ends as the reader looks", {0, false, 102400, true}, true},
    };
    for (Case& c : cases)
        EXPECT_EQ(c.decoder.Pending(), c.pending) << c.name;
}
