// The character a key press typed on an X server whose keyboard map was
// changed for the moment. Tools that type a character the map lacks
// (xdotool, on-screen keyboards, input helpers) bind a spare key to it,
// press the key and put the map back a few milliseconds later. SDL asks
// the map when it reads the press, which on a busy run is after the map was
// put back: the press then types nothing, or the next character's binding.
// A thread of its own records, through the server's RECORD extension, the
// requests that change the map (with the keysyms they bind) and the key
// presses in the order the server made them, so the map at each press is
// known however late anyone reads. Where the server lacks RECORD it falls
// back to reading the map as each press comes on a connection of its own,
// which a server starved for longer than the binding lasts can defeat.
#pragma once

#include <cstdint>

namespace tessaly::display
{

class X11KeyWitness
{
public:
    enum class Reading
    {
        Unseen,  // nothing to say: the press was not seen (not watched, not in time)
                 // or its key was not bound by a recorded request; the window
                 // system's own reading stands
        Known,   // the character the press typed (0: none)
        Unknown, // the key's map changed again before it could be read, or the
                 // recorded press did not come in time
    };

    X11KeyWitness();
    ~X11KeyWitness();
    X11KeyWitness(const X11KeyWitness&) = delete;
    X11KeyWitness& operator=(const X11KeyWitness&) = delete;

    // Opens a connection to the X server of DISPLAY and starts watching the
    // map; false (and nothing runs) where there is none.
    bool Start();
    void Stop();
    bool IsRunning() const;
    // Watches the key presses of the window (an X window id); any thread.
    void Watch(unsigned long xwindow);
    // What the press of `keycode` stamped `time` by the server typed with
    // the modifiers `state` (X's key state); waits a little for the thread
    // to see it when it has not yet.
    Reading Lookup(uint32_t time, uint8_t keycode, unsigned int state, uint32_t& character);

private:
    struct State;
    State* m_state = nullptr;
};

// The Unicode character an X keysym stands for (Latin-1 and the Unicode
// keysyms), 0 for one without (function keys, legacy sets).
uint32_t CharacterOfKeysym(unsigned long keysym);

} // namespace tessaly::display
