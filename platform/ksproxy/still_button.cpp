// Armed still-button events.
#include "platform/ksproxy/still_button.h"

#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/object.h"

namespace platform::ksproxy {

namespace {

// Keeps a process-wide list of armed events and sets those of one camera when its button is
// pressed. Arming turns the caller's handle into a referenced event object, so an entry stays
// valid after the handle is closed; disarming gives that reference back. One lock guards the list
// and is held through a press, so no event can be dereferenced while the press is setting it.
struct Armed {
    std::string camera;
    const void* owner;
    const void* clientData;
    PKEVENT event;  // referenced
};

std::mutex gLock;
// Allocated once and not destroyed, so the list stays usable while static objects are torn down at
// exit.
std::vector<Armed>& armed() {
    static auto* a = new std::vector<Armed>;
    return *a;
}

// "\\?\ks#dev<N>#{category}#<ref>" -> "dev<N>#<ref>": the same camera whatever category opened it.
std::string cameraOf(const std::string& path) {
    // "\\?\ks#dev0#{c}#GLOBAL" has its '#' at 6, 11 and 15 and gives "dev0" + "#GLOBAL". With
    // fewer than three, npos carries through and the whole path is the key.
    size_t a = path.find('#');
    size_t b = a == std::string::npos ? a : path.find('#', a + 1);
    size_t c = b == std::string::npos ? b : path.find('#', b + 1);
    if (c == std::string::npos) return path;
    return path.substr(a + 1, b - a - 1) + path.substr(c);
}

}  // namespace

NTSTATUS armStillButton(const std::string& filterPath, const void* owner, const void* clientData,
                        HANDLE event) {
    PVOID object = nullptr;
    NTSTATUS status =
        ObReferenceObjectByHandle(event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    std::lock_guard<std::mutex> guard(gLock);
    armed().push_back({cameraOf(filterPath), owner, clientData, static_cast<PKEVENT>(object)});
    return STATUS_SUCCESS;
}

NTSTATUS disarmStillButton(const void* owner, const void* clientData) {
    std::vector<PKEVENT> released;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto& a = armed();
        for (auto it = a.begin(); it != a.end();) {
            if (it->owner == owner && (!clientData || it->clientData == clientData)) {
                released.push_back(it->event);
                it = a.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Dereferenced outside the lock, since dropping a last reference may run the object's
    // deletion.
    for (PKEVENT e : released) ObDereferenceObject(e);
    return released.empty() ? STATUS_NOT_FOUND : STATUS_SUCCESS;
}

int pressStillButton(const std::string& filterPath) {
    std::string camera = cameraOf(filterPath);
    std::lock_guard<std::mutex> guard(gLock);
    int n = 0;
    for (const Armed& a : armed()) {
        if (a.camera != camera) continue;
        KeSetEvent(a.event, 0, FALSE);
        ++n;
    }
    return n;
}

}  // namespace platform::ksproxy
