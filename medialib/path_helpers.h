// Path and file helpers over wide Windows paths (the platform's drive map).
#pragma once

#include "platform/win32/windef.h"

namespace medialib {

// Any output may be null; each holds up to 260 characters. A path starting with two backslashes gives
// the drive "\" and a folder starting with "\" and the server. 0 for a null path.
int SplitPath(const WCHAR* path, WCHAR* drive, WCHAR* folder, WCHAR* name, WCHAR* extension);
// The extension without its dot, at most count - 1 characters, terminated; 0 for null or count < 1.
int GetPathExtension(const WCHAR* path, WCHAR* out, int count);
// folder + "\" (when missing) + name in one shared buffer of 260 characters (cut to fit).
WCHAR* JoinPath(const WCHAR* folder, const WCHAR* name);
// The system's temporary folder joined with name, into out (260 characters).
void TempFilePath(const WCHAR* name, WCHAR* out);
// 1 with *size for a readable regular file (a size beyond 32 signed bits is stored as 1 and the
// result is CanOpenForRead); 0 for a short path, a folder or an unreadable file.
int FileSizeOfPath(const WCHAR* path, LONGLONG* size);
// 1 when an existing file opens for reading with read sharing.
int CanOpenForRead(const WCHAR* path);

}  // namespace medialib
