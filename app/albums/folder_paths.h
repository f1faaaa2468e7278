// The folder views' checks of stored and typed paths: whether a folder holds anything, ".." steps, and the
// start folder a stored value gives.
#pragma once

#include <string>

namespace hubvane {

// True when a search of `folder` followed by "\*.*" (or "*.*" after a trailing backslash) finds a file.
bool FolderExistsWithFiles(const std::u16string& folder);
// A ".." step anywhere in the path: a stored value with one is not a start folder.
bool HasParentStep(const std::u16string& path);
// The start folder of a stored value: its drive and folder part ("\" for none) when a file is found there,
// else empty.
std::u16string StartFolderOfStoredValue(const std::u16string& stored);

}  // namespace hubvane
