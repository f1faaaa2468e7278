// Test helpers of the picture tools: a DirectDraw object for the engine, surfaces filled from bytes,
// packed DIBs in global memory, BMP files, and the outside oracles (ImageMagick, Pillow, numpy) run as
// child programs in a private folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/win32/windef.h"

namespace slidora_test {

using platform::ddraw::IDirectDrawSurface;

// Sets the engine's DirectDraw object for every test of the program.
class EngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
};

// A temporary folder removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    std::string path(const std::string& name) const { return (root_ / name).string(); }

  private:
    std::filesystem::path root_;
};

// Runs a command through /bin/sh; its exit code (-1 when it did not run).
int Shell(const std::string& command);
// Empty when ImageMagick, Pillow and numpy are there, else what is missing (tests skip with it).
std::string MissingOracles();
// Runs a Python program (written to `folder`) with arguments under /usr/bin/python3; true on exit 0.
bool RunPython(const TempFolder& folder, const std::string& program, const std::string& arguments);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A new surface of the depth from the engine's DirectDraw object (asserts on failure).
IDirectDrawSurface* NewSurface(int width, int height, int bits);
// Rows of the surface, top first, each width x bits / 8 bytes (rounded up for palette depths).
std::vector<uint8_t> SurfacePixels(IDirectDrawSurface* surface);
void SetSurfacePixels(IDirectDrawSurface* surface, const std::vector<uint8_t>& pixels);
// A 24- or 32-bit surface whose pixels name themselves: b = x, g = y (both modulo 256), r = tag.
IDirectDrawSurface* NamedSurface(int width, int height, int bits, uint8_t tag);
// Deterministic bytes of a seed.
std::vector<uint8_t> Noise(size_t count, uint32_t seed);

// A global block holding the bytes (a packed DIB), and the block's bytes back.
HGLOBAL BlockOf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesOf(HGLOBAL block);
// A packed DIB: header fields and the rest as given.
std::vector<uint8_t> DibBytes(int width, int height, int bits, uint32_t clrUsed, uint32_t compression,
                              const std::vector<uint8_t>& tableAndPixels);
// A BMP file's packed DIB (the file header cut off) / a file of the DIB (header, table, rows).
HGLOBAL DibFromBmp(const std::string& path);
void WriteBmp(HGLOBAL dib, const std::string& path);

}  // namespace slidora_test
