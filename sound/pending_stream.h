// Whether a stream that another thread fills may still give bytes.
#pragma once

namespace tonekit
{

// The filling thread queues its last bytes before it marks the end. So the
// end is looked at first: a queue found empty once the end was seen stays
// empty, while a queue found empty before the end was looked at may be
// filled, and the end marked, in between; reading them the other way round
// takes a sound's last part for nothing more to come and cuts it short.
template <class Ended, class Queued> bool StreamStillPending(Ended ended, Queued queued)
{
    const bool over = ended();
    return !over || queued() > 0;
}

} // namespace tonekit
