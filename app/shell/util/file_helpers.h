// Shell and file helpers of the desktop application: the program folder, trailing backslashes,
// extensions, file and folder tests, file handles and folder parts of paths. Paths are UTF-16 Windows
// paths; out buffers hold kPathChars units.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace hubvane {

// The running program's folder with its trailing backslash, fetched once into a process-wide buffer.
const char16_t* GetAppFolder();

// 1 when the path ends with "\"; otherwise 0, appending "\" when `append` is set (and the buffer of
// kPathChars units has room). Null or empty: 0, left alone.
int CheckTrailingBackslash(char16_t* path, int append);
int CheckTrailingBackslashStr(std::u16string& path, int append);

// 1 and the text after the last "." when that "." comes after the last "\" and is not the path's first
// unit; else 0 and an empty out text. A null or empty path gives 0 and leaves `out` alone.
int GetFileExtension(const char16_t* path, char16_t* out);

// 1 for a path of at least 2 units naming a regular file the user may read.
int IsReadableFile(const char16_t* path);
// 1 when a file or folder of that name exists; a drive root ("C:\") answers 1 without a look.
int FolderExists(const char16_t* path);
// 1 when no file can be created in the folder; 0 when one can (the probe is removed) and for null or "".
int IsFolderReadOnly(const char16_t* folder);

// Read access, shared reading, an existing file; INVALID_HANDLE_VALUE on failure.
HANDLE OpenFileForRead(const char16_t* path);
// Write access, no sharing, always created (an existing file is truncated).
HANDLE CreateFileForWrite(const char16_t* path);

// The drive and folder of the path with the trailing backslash; a network path ("\\srv\share\f") keeps
// its two leading backslashes. 1 (0 for a null argument).
int GetFolderOfPath(const char16_t* path, char16_t* out);

}  // namespace hubvane
