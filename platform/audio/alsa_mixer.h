// The machine's sound cards as mixer devices: each card's capture control (volume and switch) read and
// written through ALSA's simple mixer, with changes by any program reported from a watching thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/audio/mm_types.h"

namespace platform::audio::alsa_mixer {

struct Card {
    int index;
    std::u16string name;  // the card's name, as the mixer device's
    bool volume;          // a capture volume
    bool mute;            // a capture switch
};

// Cards with a capture volume or switch, in card order (none without ALSA or sound cards).
std::vector<Card> cards();
// Volume as 0..65535 over the control's range (the first channel); mute 1 while capture is off.
bool getCapture(int card, bool mute, DWORD* value);
// Writes every channel.
bool setCapture(int card, bool mute, DWORD value);
// Starts (once) the thread that calls `changed(card, mute)` after each change of a card's capture
// volume (mute false) or switch (mute true).
void watch(std::function<void(int card, bool mute)> changed);

}  // namespace platform::audio::alsa_mixer
