// The effect factory: the one place an effect class is registered, one line per catalogue entry.
#pragma once

#include <string_view>

#include "slideshow/effects/effect.h"

namespace slidora {

class EffectInstance;

// Creates a new object (step state -1, mode flag false, further fields zero), null when memory runs out.
using EffectCreator = CEffect* (*)();

// Stores a new object of the instance's effect in it; an unknown name leaves the pointer as it was.
void CreateEffectObject(EffectInstance& instance);
// The creator registered for a catalogue index (0..118), or null.
EffectCreator EffectCreatorAt(int index);
// False while the entry still creates the pending object, which draws nothing.
bool IsEffectBuilt(int index);

// Replaces the creator of one name for as long as the returned object lives (tests install recording
// effects with it). An unknown name changes nothing.
class [[nodiscard]] ScopedEffectCreator {
  public:
    ScopedEffectCreator(int index, EffectCreator previous) : index_(index), previous_(previous) {}
    ScopedEffectCreator(ScopedEffectCreator&& other) noexcept
        : index_(other.index_), previous_(other.previous_) {
        other.index_ = -1;
    }
    ScopedEffectCreator(const ScopedEffectCreator&) = delete;
    ScopedEffectCreator& operator=(const ScopedEffectCreator&) = delete;
    ScopedEffectCreator& operator=(ScopedEffectCreator&&) = delete;
    ~ScopedEffectCreator();

  private:
    int index_;
    EffectCreator previous_;
};
ScopedEffectCreator setEffectCreatorForTest(const char16_t* name, EffectCreator creator);

}  // namespace slidora
