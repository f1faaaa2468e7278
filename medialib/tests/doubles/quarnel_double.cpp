// A scripted Quarnel for the tests: the seekability and bit-rate answers of its script, faults on demand.
#include <stdexcept>

#include "medialib/tests/doubles/wm_double_script.h"

namespace {
QuarnelScript gScript;
int answer(int value) {
    if (gScript.fault) throw std::runtime_error("fault inside the stream library");
    return value;
}
}  // namespace

extern "C" {
QuarnelScript* QuarnelDoubleScript() {
    return &gScript;
}
int IsRealWMF() {
    return answer(1);
}
int IsSeekable(const WCHAR* path) {
    ++gScript.seekableCalls;
    gScript.lastPath = path;
    return answer(gScript.seekable);
}
int InitStream(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) {
    return answer(1);
}
int InitStream2() {
    return answer(1);
}
int SetStreamState(DWORD, DWORD) {
    return answer(1);
}
int SeekStream() {
    return answer(1);
}
int IsVbrWMF(const WCHAR*) {
    return answer(gScript.vbr);
}
}
