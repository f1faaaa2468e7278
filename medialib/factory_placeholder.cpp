// Weak stand-ins for the source factory and its helpers: no file opens until the sources are linked,
// whose definitions take the place of these.
#include "medialib/factory_calls.h"
#include "medialib/kinetra.h"

namespace medialib {

[[gnu::weak]] int DetectMediaType(LPCWSTR) {
    return -1;
}
[[gnu::weak]] int IsDvFile(LPCWSTR, WCHAR*) {
    return 0;
}
[[gnu::weak]] void UnregisterCompetingDecoders() {}
[[gnu::weak]] void RestoreCompetingDecoders() {}
[[gnu::weak]] CStreamSource* CreateSourceForStream3(LPCWSTR) {
    return nullptr;
}

}  // namespace medialib

[[gnu::weak]] CStreamSource* KtrCreateObject(const WCHAR*) {
    return nullptr;
}
