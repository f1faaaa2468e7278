// A fake camera driver behind the capture library's property pass-through: records by item (value
// words after the 24-byte header), every request it saw, and a hook for items answered by hand.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "capture/effects.h"
#include "capture_fixture.h"

namespace capture::test {

// Routes the capture library's property gets and sets into answer(), which works on shared static
// state. A request is logged in seen first, so one that then fails is on record too. A get is
// offered to custom before items is searched, while a set goes straight to items. Since the state
// outlives a test, a fixture calls reset(), fills items and then installs library().
struct FakeDriver {
    struct Request {
        GUID set;
        uint32_t item, flags;
        std::vector<uint8_t> bytes;
    };
    static inline std::map<uint32_t, std::vector<uint32_t>> items;
    static inline std::vector<Request> seen;
    static inline bool emptyAnswers = false;
    // Answers a get of an item by hand (out, its length, bytes returned); false fails it.
    static inline std::function<bool(uint32_t item, const uint8_t* in, uint8_t* out, ULONG length,
                                     ULONG* bytes)>
        custom;

    static HRESULT answer(const GUID* set, ULONG item, void* in, ULONG inLength, void* out, ULONG outLength,
                          ULONG* bytes, bool get) {
        const auto* b = static_cast<const uint8_t*>(in);
        Request r{*set, item, 0, std::vector<uint8_t>(b, b + inLength)};
        // The flags follow the 16-byte GUID and the 4-byte item, so in must hold at least the
        // 24-byte header.
        std::memcpy(&r.flags, b + 20, 4);
        seen.push_back(r);
        if (get && custom) {
            // The hook reads a copy, so it can fill out even if the caller passed the same buffer
            // for both.
            std::vector<uint8_t> copy(b, b + inLength);
            if (custom(item, copy.data(), static_cast<uint8_t*>(out), outLength, bytes)) return 0;
        }
        auto it = items.find(item);
        // An unlisted item fails, and a buffer shorter than the header must fail here, or
        // outLength - 24 would wrap round.
        if (it == items.end() || outLength < 24) return -1;
        const size_t n = std::min<size_t>(it->second.size() * 4, outLength - 24);
        if (get) {
            if (emptyAnswers) {
                *bytes = 0;
                return 0;
            }
            std::memcpy(static_cast<uint8_t*>(out) + 24, it->second.data(), n);
            *bytes = outLength;
        } else {
            // A set overwrites existing words and never grows the record: eight words keep 32
            // bytes of a longer request, and the rest is found only in seen.
            std::memcpy(it->second.data(), b + 24, n);
        }
        return 0;
    }
    static void reset() {
        items.clear();
        seen.clear();
        emptyAnswers = false;
        custom = nullptr;
    }
    static std::vector<Request> setsOf(uint32_t item) {
        std::vector<Request> r;
        for (const Request& q : seen)
            if (q.item == item && q.flags == 2) r.push_back(q);
        return r;
    }
    static const CaptureLibrary& library() {
        static const CaptureLibrary lib = [] {
            CaptureLibrary l = FakeDevices::library();
            l.getProperty = [](const GUID* s, ULONG i, void* in, ULONG il, void* o, ULONG ol, ULONG* n) {
                return answer(s, i, in, il, o, ol, n, true);
            };
            l.setProperty = [](const GUID* s, ULONG i, void* in, ULONG il, void* o, ULONG ol) {
                ULONG n = 0;
                return answer(s, i, in, il, o, ol, &n, false);
            };
            return l;
        }();
        return lib;
    }
};

inline uint32_t bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
inline float real(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Word 3, for example, is read from bytes 36 to 39.
inline uint32_t wordOf(const std::vector<uint8_t>& request, int i) {
    uint32_t v;
    std::memcpy(&v, request.data() + 24 + 4 * i, 4);
    return v;
}

}  // namespace capture::test
