// The frame of every export: one guard that turns raises into results, in the three forms the
// exports use, and the width rule of built-in property values.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

// Runs the body; a raise of pixThrow, an allocation failure or any other exception becomes
// onRaise(code). Objects the body locked through ObjectLock are released on the way out.
// Processor faults are not caught: they are bugs.
template <class Body, class OnRaise>
auto Guarded(Body&& body, OnRaise&& onRaise) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const platform::pixpltfm::PixRaise& raise) {
        return onRaise(raise.code);
    } catch (const std::bad_alloc&) {
        return onRaise(PIX_ERR_NOMEM);
    } catch (...) {
        return onRaise(PIX_ERR_GENERIC);
    }
}

// A status export: the raise's code is the result.
template <class Body>
int32_t GuardStatus(Body&& body) noexcept {
    return Guarded(body, [](int32_t code) { return code; });
}

// An export that makes something: body(produced) records what it made as it goes; on a raise that
// is the result and the code goes to the caller's error cell when one is given.
template <class R, class Body>
R GuardProduce(int32_t* error, Body&& body) noexcept {
    R produced{};
    return Guarded([&] { return body(produced); },
                   [&](int32_t code) {
                       if (error) {
                           *error = code;
                       }
                       return produced;
                   });
}

// A quiet export: a raise gives a fixed value and no code.
template <class R, class Body>
R GuardQuiet(R value, Body&& body) noexcept {
    return Guarded(body, [value](int32_t) { return value; });
}

// A built-in value of `width` bytes for a get: a positive size below the width writes nothing and
// gives PIX_ERR_BADARG; size 0 means the caller's buffer holds the width (internal callers).
// Returns `reported` (the width unless the property says otherwise).
inline int32_t PutBuiltIn(void* out, uint32_t size, const void* value, uint32_t width, int32_t reported) {
    if (size > 0 && size < width) {
        return PIX_ERR_BADARG;
    }
    if (out) {
        std::memcpy(out, value, width);
    }
    return reported;
}
template <class T>
int32_t PutBuiltIn(void* out, uint32_t size, const T& value) {
    return PutBuiltIn(out, size, &value, sizeof(T), static_cast<int32_t>(sizeof(T)));
}

// The same rule for a set: the value read into `value`; a null value changes nothing and gives 0.
inline int32_t TakeBuiltIn(const void* in, uint32_t size, void* value, uint32_t width, int32_t reported) {
    if (!in) {
        return 0;
    }
    if (size > 0 && size < width) {
        return PIX_ERR_BADARG;
    }
    std::memcpy(value, in, width);
    return reported;
}
template <class T>
int32_t TakeBuiltIn(const void* in, uint32_t size, T& value) {
    return TakeBuiltIn(in, size, &value, sizeof(T), static_cast<int32_t>(sizeof(T)));
}

}  // namespace imaging::engine
