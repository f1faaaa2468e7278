// kvpix verbs: each takes the arguments after its name and returns the program's exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "tools/verb_main.h"

namespace kvpix {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a script line failed or a file could not be read or written
constexpr int kExitUsage = 2;

using Verb = kv::tools::Verb;

int runScript(int argc, char** argv);
int runInfo(int argc, char** argv);
int runImport(int argc, char** argv);
int runTransform(int argc, char** argv);
int runResize(int argc, char** argv);
int runOp(int argc, char** argv);
int runOps(int argc, char** argv);
int runFlatten(int argc, char** argv);
int runCompose(int argc, char** argv);
int runLayers(int argc, char** argv);
int runConvert(int argc, char** argv);
int runFpxInfo(int argc, char** argv);
int runView(int argc, char** argv);

// Runs the script (its log on stdout) and hands over the first picture it made with its layers; 0
// when a line failed or it made none.
PixHandle RunScriptPicture(const char* path);

// Runs a kvpix script; when it ran through, hands the picture it made last (0 when none) to the
// callback, before the script's objects go. False when a line or the callback failed.
bool RunScriptFile(const std::string& path, const std::function<bool(PixHandle)>& withLastPicture);

// The picture drawn through a cached view of w x h at the zoom and origin (quality grade 0 or 1, the
// view's own when negative) into a memory context: its 24-bit rows (bytes blue, green, red), empty
// when it could not be drawn; *result is pixDrawView's.
std::vector<uint8_t> DrawPictureView(PixHandle picture, int32_t w, int32_t h, const int32_t zoom[2],
                                     const int32_t origin[2], int32_t quality, int32_t* result);

}  // namespace kvpix
