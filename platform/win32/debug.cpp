// Debug output sink.
#include "platform/win32/debug.h"

#include <cstring>

#include "platform/base/trace.h"
#include "platform/base/utf16.h"

namespace platform::win32 {

namespace {

struct SinkState {
    std::mutex m;
    DebugOutputSink sink;
};

// Allocated once and never destroyed, so debug output written while static objects are being torn
// down still finds a valid mutex and sink.
SinkState& state() {
    static SinkState* s = new SinkState;
    return *s;
}

// The sink is copied under the lock but called after its release, so a sink may itself write debug
// output or install another sink without deadlocking.
void deliver(std::u16string_view text) {
    DebugOutputSink sink;
    {
        std::lock_guard<std::mutex> lock(state().m);
        sink = state().sink;
    }
    if (sink) {
        sink(text);
    } else {
        std::string utf8 = platform::base::toUtf8(text);
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
        platform::base::trace("debug: %s", utf8.c_str());
    }
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (text) deliver(std::u16string_view(text, platform::base::u16len(text)));
}

void OutputDebugStringA(LPCSTR text) {
    if (text) deliver(platform::base::toUtf16(std::string_view(text, std::strlen(text))));
}

DebugOutputSink setDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> lock(state().m);
    DebugOutputSink old = std::move(state().sink);
    state().sink = std::move(sink);
    return old;
}

DebugOutputCapture::DebugOutputCapture() {
    previous_ = setDebugOutputSink([this](std::u16string_view t) {
        std::lock_guard<std::mutex> lock(m_);
        text_.append(t);
    });
}

DebugOutputCapture::~DebugOutputCapture() {
    // Captures have to end in the reverse order of their creation. Otherwise this puts back a sink
    // whose lambda points to a capture that is already gone.
    setDebugOutputSink(std::move(previous_));
}

std::u16string DebugOutputCapture::text() const {
    std::lock_guard<std::mutex> lock(m_);
    return text_;
}

std::string DebugOutputCapture::utf8() const {
    return platform::base::toUtf8(text());
}

}  // namespace platform::win32
