// A stand-in for the Windows Media Format runtime's library: it only has to load and export its reader
// factory.
extern "C" int WMCreateSyncReader(void*, unsigned long, void** reader) {
    if (reader) *reader = nullptr;
    return -1;
}
