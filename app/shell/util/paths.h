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

// The folder through Shell32's SHGetSpecialFolderPathW, else shfolder's SHGetFolderPathW, else composed
// here; one of the results above (the buffer is empty on kFolderUnknown).
int GetFolderPath(char16_t* buffer, int folder, int create);
// 1 when My Documents was found (results 0, 1 or 2).
int GetSpecialFolder(char16_t* buffer, int create);
int GetMyPicturesFolder(char16_t* buffer, int create);
int GetMyMusicFolder(char16_t* buffer);
int GetMyVideoFolder(char16_t* buffer);
// The user's (all users') data folder + "\Lumora\<product name>\<two-field version>", created; 0 for null.
int GetUserDataFolder(char16_t* buffer);
int GetCommonDataFolder(char16_t* buffer);
// The running program's folder without a trailing backslash.
int GetProgramFolder(char16_t* buffer);
// The file named in the buffer moved into the program (per-user data) folder; an empty buffer becomes
// the folder and a backslash.
int MakeProgramFolderPath(char16_t* path);
int MakeUserDataPath(char16_t* path);
// 0 when every folder exists or was made; -1 null or shorter than 3 units; -2 a folder cannot be made.
int CreateFolderTree(const char16_t* path);

// The C run-time's splitting (drive "C:", folder with its backslashes, name, extension with its dot); a
// network path "\\srv\share\f" gives drive "\" and folder "\srv\share\". Outs may be null.
int SplitPath(const char16_t* path, char16_t* drive, char16_t* folder, char16_t* name, char16_t* extension);
// Drive (":" added), "\" + folder + "\", name, "." + extension; parts may be null.
int MakePath(char16_t* out, const char16_t* drive, const char16_t* folder, const char16_t* name,
             const char16_t* extension);

// A path and its four parts, 260 units each.
class PathParts {
  public:
    explicit PathParts(const char16_t* path = nullptr);
    void SetPath(const char16_t* path);
    // The full path again from the four parts.
    void Rebuild();
    const char16_t* GetPath() const { return path_; }
    const char16_t* GetDrive() const { return drive_; }
    const char16_t* GetFolder() const { return folder_; }
    const char16_t* GetName() const { return name_; }
    const char16_t* GetExtension() const { return extension_; }
    void SetDrive(const char16_t* drive);
    void SetFolder(const char16_t* folder);
    // Ignored for a name over 260 units.
    void SetName(const char16_t* name);
    void SetExtension(const char16_t* extension);

  private:
    char16_t path_[kPathChars] = {};
    char16_t drive_[kPathChars] = {};
    char16_t folder_[kPathChars] = {};
    char16_t name_[kPathChars] = {};
    char16_t extension_[kPathChars] = {};
};

// Functions with an out buffer and a size copy at most size - 1 units and end the text; 0 for a null
// argument or a size below 1.
int GetPathExtension(const char16_t* path, char16_t* out, size_t size);
int GetPathWithoutExtension(const char16_t* path, char16_t* out, size_t size);
int ReplaceExtension(const char16_t* path, const char16_t* extension, char16_t* out, size_t size);
int GetFileNameOf(const char16_t* path, char16_t* out, size_t size);
int GetFolderOf(const char16_t* path, char16_t* out, size_t size);
int JoinPath(char16_t* out, const char16_t* first, const char16_t* second, size_t size);
int GetCurrentFolder(char16_t* buffer, size_t size);
int MakePathInCurrentFolder(char16_t* out, const char16_t* name, size_t size);
int MakePathInTempFolder(char16_t* out, const char16_t* name, size_t size);
// The last place in the path where its name and extension occur; null when absent.
const char16_t* FindFileNamePart(const char16_t* path);
// 1 when the file exists at the path or, with recurse, under a sub-folder of its folder.
int FindFileInTree(const char16_t* path, int recurse);
// 1 when the file cannot be opened for writing (a file the probe had to create is removed again).
int IsFileNotWritable(const char16_t* path);
// 1 for 1 to 259 units without \ / : * ? | < > ".
int IsValidFileTitle(const char16_t* name);

}  // namespace hubvane
