// What the test doubles of the Windows Media libraries answer and what they were asked, shared with
// the tests through each double's script entry point.
#pragma once

#include <cstdint>

#include "platform/win32/windef.h"

struct QuarnelScript {
    int seekable = 1;
    int vbr = 0;
    bool fault = false;  // every call throws
    int seekableCalls = 0;
    const WCHAR* lastPath = nullptr;
};

struct DrossetScript {
    int isWmFile = 1;
    bool fault = false;
    int state = 0;  // 1 paused, 2 running
    int opens = 0, closes = 0, runs = 0, pauses = 0, seeks = 0, paints = 0;
    double lastRate = 0;
    LONG lastRunValue = 0, lastSeek = -1;
    HDC lastDc = nullptr;
    int32_t lengthMs = 4000;
    double frameRate = 25.0;
    COLORREF paintColour = 0xFFFFFFFF;  // none: paints nothing
};

struct VelbrixScript {
    DWORD capabilities = 8;
    LONG videoMs = 2000, audioMs = 2000;
    double frameRate = 30.0;
    LONG width = 64, height = 48;
    LONG aspectX = 0, aspectY = 0;
    LONG fileAspectX = 16, fileAspectY = 9;
    int fileAspectResult = 0;
    bool faultOnFrame = false;
    int opens = 0, closes = 0, streamInits = 0;
    DWORD lastFrameMs = 0;
    LONG lastStartMs = -1, lastEndMs = -1;
    DWORD openKind = 0;
    DWORD streamRate = 0;
    const void* lastRequested = nullptr;  // WMF2Open's format
};

extern "C" {
using VelbrixScriptFn = VelbrixScript* (*)();
using QuarnelScriptFn = QuarnelScript* (*)();
using DrossetScriptFn = DrossetScript* (*)();
}
