// Skin glue the album panels share: child lookup, the element and button trampolines, the button tables
// with their unbinding twins, length-first text reads, the panels' message and delete question, the wait
// cursor. Internal to app/albums.
#pragma once

#include <cstddef>
#include <string>

#include "app/albums/thumb_view.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"
#include "platform/user/user.h"

namespace hubvane::panel_events {

using platform::glimfold::SkinEventBinding;
using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

template <class T>
PixValue V(T* p) {
    return reinterpret_cast<PixValue>(p);
}

// The named child element of a skin control (4/12); null for a null parent.
inline PixObj findChild(PixObj parent, const char* name) {
    return parent ? reinterpret_cast<PixObj>(
                        platform::pixcore::Pix0Inter(parent, platform::glimfold::kPixGroupContainer,
                                                     platform::glimfold::kContainerFind, 1, V(name)))
                  : nullptr;
}

// Element events of a thumbnail view; the context is the view.
inline PixValue viewTrampoline(PixObj element, PixValue code, PixValue data, PixValue context) {
    return context ? reinterpret_cast<CThumbView*>(context)->OnElementEvent(element, code, data) : 0;
}

template <class M>
struct MemberOf;
template <class C>
struct MemberOf<void (C::*)()> {
    using Class = C;
};

// A button's click calls `Member` of the panel stored as the binding's context.
template <auto Member>
PixValue onButton(PixObj, PixValue event, PixValue, PixValue context) {
    using Panel = typename MemberOf<decltype(Member)>::Class;
    if (context && event == platform::glimfold::kEventClicked) (reinterpret_cast<Panel*>(context)->*Member)();
    return 0;
}

// A panel's button table and its twin of the same names without handlers.
template <std::size_t N>
struct ButtonTable {
    SkinEventBinding bind[N];
    SkinEventBinding unbind[N];
    static constexpr int count = static_cast<int>(N);
};

template <std::size_t N>
constexpr ButtonTable<N> makeButtons(const SkinEventBinding (&buttons)[N]) {
    ButtonTable<N> t{};
    for (std::size_t i = 0; i < N; ++i) {
        t.bind[i] = buttons[i];
        t.unbind[i] = {buttons[i].name, nullptr, 0};
    }
    return t;
}

// A text through the length query first: `query(nullptr, 0)` answers the length, then fills the buffer.
template <class F>
std::u16string readText(F query) {
    const int n = query(nullptr, 0);
    if (n <= 0) return {};
    std::u16string s(static_cast<std::size_t>(n), u'\0');
    query(s.data(), n);
    s.resize(std::char_traits<char16_t>::length(s.c_str()));
    return s;
}

// A resource text as a message over the main window.
void showMessage(unsigned id);

// The "delete.lui" question; 1 when the user confirms.
int askDelete();

inline void waitCursor(bool wait) {
    namespace user = platform::user;
    user::SetCursor(user::LoadCursorW(nullptr, wait ? user::IDC_WAIT : user::IDC_ARROW));
}

}  // namespace hubvane::panel_events
