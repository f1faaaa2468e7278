// Paths and special folders: the user's and the system's folders, the program's per-user data folder,
// folder trees, and splitting, joining and rebuilding paths. Paths are UTF-16 Windows paths of at most
// 260 units; out buffers without a size hold 260 units. No state is kept.
#pragma once

#include <cstddef>

namespace hubvane {

constexpr size_t kPathChars = 260;

// Folder numbers of the system (CSIDL); kFolderCreate added means create when missing.
constexpr int kFolderMyDocuments = 5, kFolderMyMusic = 13, kFolderMyVideo = 14, kFolderAppData = 26,
              kFolderLocalAppData = 28, kFolderCommonAppData = 35, kFolderProgramFiles = 38,
              kFolderMyPictures = 39, kFolderCreate = 0x8000;

// GetFolderPath results.
constexpr int kFolderFromSystem = 0, kFolderComposedCreated = 1, kFolderProgramInstead = 2,
              kFolderComposedNotCreated = 3, kFolderUnknown = -1;

int GetFolderPath(char16_t* buffer, int folder, int create);
int GetSpecialFolder(char16_t* buffer, int create);
int GetMyPicturesFolder(char16_t* buffer, int create);
int GetMyMusicFolder(char16_t* buffer);
int GetMyVideoFolder(char16_t* buffer);
int GetUserDataFolder(char16_t* buffer);
int GetCommonDataFolder(char16_t* buffer);
// The running program's folder without a trailing backslash.
int GetProgramFolder(char16_t* buffer);
int MakeProgramFolderPath(char16_t* path);
int MakeUserDataPath(char16_t* path);
// 0 when every folder exists or was made; -1 null or shorter than 3 units; -2 a folder cannot be made.
int CreateFolderTree(const char16_t* path);

}  // namespace hubvane
