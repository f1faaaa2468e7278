// The sound cards as mixer devices over ALSA's simple mixer, with a thread watching for changes.
#include "platform/audio/alsa_mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/utf16.h"

namespace platform::audio::alsa_mixer {

namespace {

// An open simple mixer of one card and its first element with a capture volume or switch.
struct Mixer {
    // Null after any failed setup step; otherwise owned here and closed by the destructor.
    snd_mixer_t* handle = nullptr;
    // Belongs to the open handle, so it is valid only as long as the handle is. Null when the card
    // has no usable capture element, which get() and set() answer with false.
    snd_mixer_elem_t* elem = nullptr;

    explicit Mixer(int card) {
        const std::string name = "hw:" + std::to_string(card);
        if (snd_mixer_open(&handle, 0) < 0) {
            handle = nullptr;
            return;
        }
        // The order matters: elements exist only after the card is attached, the simple element
        // class registered and the mixer loaded. A failure closes the handle and clears it, so the
        // destructor does not close it again.
        if (snd_mixer_attach(handle, name.c_str()) < 0 ||
            snd_mixer_selem_register(handle, nullptr, nullptr) < 0 || snd_mixer_load(handle) < 0) {
            snd_mixer_close(handle);
            handle = nullptr;
            return;
        }
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle); e && !elem; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e) &&
                (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e)))
                elem = e;
    }
    ~Mixer() {
        if (handle) snd_mixer_close(handle);
    }
    // A copy would close the same handle a second time.
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    bool get(bool mute, DWORD* value) const {
        if (!elem) return false;
        if (mute) {
            int on = 1;
            if (!snd_mixer_selem_has_capture_switch(elem) ||
                snd_mixer_selem_get_capture_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
                return false;
            *value = on ? 0 : 1;
            return true;
        }
        long minimum = 0, maximum = 0, v = 0;
        // An empty range is refused here, which also keeps the division below from dividing by
        // zero.
        if (!snd_mixer_selem_has_capture_volume(elem) ||
            snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum) < 0 || maximum <= minimum ||
            snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0)
            return false;
        // Clamped first so that the result stays within 0..65535, then scaled to the nearest step.
        // On a range of 0..63 the value 31 gives (31 * 65535 + 31) / 63 = 32247.
        v = std::clamp(v, minimum, maximum);
        *value = static_cast<DWORD>((static_cast<long long>(v - minimum) * 65535 + (maximum - minimum) / 2) /
                                    (maximum - minimum));
        return true;
    }
    bool set(bool mute, DWORD value) const {
        if (!elem) return false;
        if (mute)
            return snd_mixer_selem_has_capture_switch(elem) &&
                   snd_mixer_selem_set_capture_switch_all(elem, value ? 0 : 1) >= 0;
        long minimum = 0, maximum = 0;
        if (value > 65535 || !snd_mixer_selem_has_capture_volume(elem) ||
            snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum) < 0 || maximum <= minimum)
            return false;
        // The inverse of get(), rounded to nearest by the added 32767: 32247 * 63 + 32767 =
        // 2064328, which divided by 65535 gives 31 again.
        const long v = minimum + static_cast<long>(
                                     (static_cast<long long>(value) * (maximum - minimum) + 32767) / 65535);
        return snd_mixer_selem_set_capture_volume_all(elem, v) >= 0;
    }
};

}  // namespace

std::vector<Card> cards() {
    std::vector<Card> out;
    // ALSA steps from -1 to the first card and sets the index back to -1 after the last one, which
    // ends the loop.
    for (int card = -1; snd_card_next(&card) >= 0 && card >= 0;) {
        char* name = nullptr;
        if (snd_card_get_name(card, &name) < 0 || !name) continue;
        std::string text = name;
        // ALSA allocates the name for the caller, so it is freed once copied.
        std::free(name);
        Mixer m(card);
        if (!m.elem) continue;
        out.push_back({card, base::toUtf16(text.substr(0, 31)),
                       snd_mixer_selem_has_capture_volume(m.elem) != 0,
                       snd_mixer_selem_has_capture_switch(m.elem) != 0});
    }
    return out;
}

bool getCapture(int card, bool mute, DWORD* value) {
    // A null pointer returns before the card is opened. The mixer lives only for this call, so the
    // value is read afresh.
    return value && Mixer(card).get(mute, value);
}

bool setCapture(int card, bool mute, DWORD value) {
    return Mixer(card).set(mute, value);
}

void watch(std::function<void(int card, bool mute)> changed) {
    static std::once_flag once;
    // Only the first call's callback is kept; later calls change nothing.
    std::call_once(once, [changed = std::move(changed)] {
        // Polls every card's control for the rest of the process; ALSA wakes it on each change.
        std::thread([changed] {
            // Read once when the thread starts, so the set of watched cards stays fixed.
            std::vector<Card> list = cards();
            std::vector<std::unique_ptr<Mixer>> mixers;
            // ~0u marks a value not read yet. Real values end at 65535, so the two cannot clash,
            // and the first successful read only sets the baseline without a report.
            std::vector<DWORD> volume(list.size(), ~0u), mute(list.size(), ~0u);
            for (const Card& c : list) mixers.push_back(std::make_unique<Mixer>(c.index));
            for (;;) {
                for (size_t i = 0; i < list.size(); ++i) {
                    Mixer& m = *mixers[i];
                    if (!m.handle) continue;
                    // Takes in pending events first, so that the reads below see the current
                    // values.
                    snd_mixer_handle_events(m.handle);
                    DWORD v = 0;
                    if (m.get(false, &v) && v != volume[i]) {
                        if (volume[i] != ~0u) changed(list[i].index, false);
                        volume[i] = v;
                    }
                    if (m.get(true, &v) && v != mute[i]) {
                        if (mute[i] != ~0u) changed(list[i].index, true);
                        mute[i] = v;
                    }
                }
                // Waits on the first card only, for at most 200 ms; changes on the others are
                // found on the next pass. The sleep replaces a wait that is impossible or fails,
                // so the loop does not spin.
                if (list.empty() || !mixers[0]->handle || snd_mixer_wait(mixers[0]->handle, 200) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }).detach();
    });
}

}  // namespace platform::audio::alsa_mixer
