// Mp3EncoderBinding: Sonquill by absolute path from the library's folder, its entry points by name.
#include "medialib/save/mp3_encoder_binding.h"

#include "medialib/source_factory.h"
#include "platform/win32/module.h"

namespace medialib {

namespace {

// The one binding of the process. It is either complete or empty once BindMp3Encoder returns.
Mp3EncoderBinding gBinding;

template <class F>
bool find(F& out, const char* name) {
    // Needs gBinding.module to be loaded already; a missing export leaves out null.
    out = reinterpret_cast<F>(platform::win32::GetProcAddress(gBinding.module, name));
    return out != nullptr;
}

}  // namespace

const Mp3EncoderBinding& mp3EncoderBinding() {
    return gBinding;
}

void UnbindMp3Encoder() {
    if (gBinding.module) platform::win32::FreeLibrary(gBinding.module);
    // Clears the entry points with the module; left behind, they would point into unloaded code
    // and make BindMp3Encoder report success.
    gBinding = Mp3EncoderBinding{};
}

int BindMp3Encoder() {
    // Repeated calls load nothing more, so a single UnbindMp3Encoder ends the binding for all
    // users.
    if (gBinding.pInitSource && gBinding.pEncode && gBinding.pUninitSource && gBinding.pCloseAudio) return 1;
    UnbindMp3Encoder();
    gBinding.module = LoadFromLibraryFolder(u"Sonquill.dll");
    if (!gBinding.module || !find(gBinding.pInitSource, "InitSource") || !find(gBinding.pEncode, "Encode") ||
        !find(gBinding.pUninitSource, "UninitSource") || !find(gBinding.pCloseAudio, "CloseAudio")) {
        UnbindMp3Encoder();
        return 0;
    }
    return 1;
}

}  // namespace medialib
