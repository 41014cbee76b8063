// The stimulus classes' answers to the display's advisor listeners.
#include "display/advisor_queries.h"

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/movies/movie_player_graph.h"
#include "display/stimuli/feedback_display.h"
#include "display/stimuli/image_display.h"
#include "display/stimuli/movie_display.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_image.h"
#include "display/stimuli/slide_movie.h"
#include "display/stimuli/slide_sound.h"
#include "display/stimuli/slide_state.h"
#include "sound/sound_buffer.h"

namespace
{

// Each sub-object of the slide's active state in turn, until visit answers
// true; whether one did.
template <class F> bool AnyActiveObject(CSlide* slide, F&& visit)
{
    // Attach takes over the pointer returned by GetActiveObjects. A slide without an active state
    // gives no collection, and then no sub-object can answer true.
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(slide->GetActiveObjects());
    if (!objects)
        return false;
    const uint32_t count = objects->GetCount();
    // The collection is indexed from 1 to GetCount inclusive. An empty collection skips the loop
    // and answers false.
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(objects->RequestItem(i));
        // A missing item is skipped without ending the walk. The first item that visit accepts
        // stops it.
        if (item && visit(item.Get()))
            return true;
    }
    return false;
}

// A movie is mapped when the graph player plays it (the decoder player
// counts as unmapped, whatever it plays), from a mapped graph or none, and
// with its sound, when it has one, from a mapped source.
bool IsPlayerMapped(CMovieHolder* holder)
{
    CRef<CMoviePlayerBase> player;
    player.Attach(holder->GetMoviePlayer());
    // No player, or any player other than the graph player, fails this cast, so the movie counts
    // as unmapped.
    const auto* graph = dynamic_cast<CMoviePlayerGraph*>(player.Get());
    if (!graph)
        return false;
    // A graph without a builder passes this test. Only a builder that reports itself unmapped
    // makes the movie unmapped here.
    if (const CZvkGraphBuilder* builder = graph->GetGraphBuilder(); builder && !builder->IsMapped())
        return false;
    CRtePtr<CSoundBuffer> sound;
    sound.Attach(graph->GetSoundBuffer());
    // No sound buffer counts as mapped. For example, a graph movie with a mapped builder and no
    // sound answers true.
    return !sound || sound->IsMapped();
}

bool IsStimDisplay(CRteObject* object)
{
    return dynamic_cast<CStimDisplay*>(object) != nullptr;
}

CDisplayDevice* DisplayOf(CRteObject* object)
{
    auto* stim = dynamic_cast<CStimDisplay*>(object);
    if (!stim)
        return nullptr;
    // The stimulus holds its display: the answer needs no reference of its own.
    CRtePtr<CDisplayDevice> device;
    device.Attach(stim->GetDisplayDevice());
    return device.Get();
}

bool ClearAfter(CRteObject* object)
{
    auto* stim = dynamic_cast<CStimDisplay*>(object);
    return stim && stim->GetClearAfter();
}

bool StretchUsed(CRteObject* object)
{
    // An image or movie display answers with its own Stretch. Only a slide looks further, and it
    // answers true when any active slide movie or slide image stretches. Any other object answers
    // false.
    if (auto* image = dynamic_cast<CImageDisplay*>(object))
        return image->GetStretch();
    if (auto* movie = dynamic_cast<CMovieDisplay*>(object))
        return movie->GetStretch();
    auto* slide = dynamic_cast<CSlide*>(object);
    return slide && AnyActiveObject(slide,
                                    [](CRteObject* item)
                                    {
                                        if (auto* movie = dynamic_cast<CSlideMovie*>(item))
                                            return movie->GetStretch();
                                        auto* image = dynamic_cast<CSlideImage*>(item);
                                        return image && image->GetStretch();
                                    });
}

std::optional<std::string> FeedbackInputObject(CRteObject* object)
{
    // Only a feedback display answers. nullopt marks any other object, which keeps it distinct
    // from a feedback display whose input object name is empty.
    if (auto* feedback = dynamic_cast<CFeedbackDisplay*>(object))
        return feedback->GetInputObjectName();
    return std::nullopt;
}

bool MediaNotMapped(CRteObject* object)
{
    // An unmapped movie display answers true at once. A mapped one falls through to the slide
    // check below.
    if (auto* movie = dynamic_cast<CMovieDisplay*>(object))
        if (!IsPlayerMapped(movie))
            return true;
    auto* slide = dynamic_cast<CSlide*>(object);
    return slide && AnyActiveObject(slide,
                                    [](CRteObject* item)
                                    {
                                        if (auto* movie = dynamic_cast<CSlideMovie*>(item))
                                            return !IsPlayerMapped(movie);
                                        auto* sound = dynamic_cast<CSlideSoundOut*>(item);
                                        if (!sound)
                                            return false;
                                        CRtePtr<CRteCollection> buffers;
                                        buffers.Attach(sound->GetBuffers());
                                        CRtePtr<CRteObject> active;
                                        // GetActiveBuffer is a 1-based index into the buffers.
                                        // Below 1 no item is requested, so active stays empty and
                                        // the sound counts as unmapped.
                                        if (buffers && sound->GetActiveBuffer() >= 1)
                                            active.Attach(buffers->RequestItem(
                                                static_cast<uint32_t>(sound->GetActiveBuffer())));
                                        auto* buffer = dynamic_cast<CSoundBuffer*>(active.Get());
                                        // A missing item, or one that is not a sound buffer,
                                        // counts as unmapped, the same as an unmapped buffer.
                                        return !buffer || !buffer->IsMapped();
                                    });
}

int32_t DirectCanvasCommands(CDisplayDevice* device)
{
    CRtePtr<CCanvas> canvas;
    canvas.Attach(device->Canvas());
    // A device without a canvas reports zero direct commands.
    return canvas ? canvas->GetDirectCommandCount() : 0;
}

} // namespace

DisplayAdvisorQueries StimulusAdvisorQueries()
{
    // Each query set here points at a plain function of this file, so these answers carry no state
    // of their own.
    DisplayAdvisorQueries queries;
    queries.isStimDisplay = &IsStimDisplay;
    queries.displayOf = &DisplayOf;
    queries.clearAfter = &ClearAfter;
    queries.stretchUsed = &StretchUsed;
    queries.feedbackInputObject = &FeedbackInputObject;
    queries.mediaNotMapped = &MediaNotMapped;
    queries.directCanvasCommands = &DirectCanvasCommands;
    return queries;
}
