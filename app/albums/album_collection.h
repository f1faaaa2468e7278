// The albums of one album panel: an ordered list of album stores sharing one workspace of the album
// database, and the current album (the one last loaded into the workspace). Only one album is in the
// workspace at a time; SetCurrent loads without saving, so whoever changes an album saves it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/albums/album_store.h"

namespace hubvane {

class IAlbumCollection {
  public:
    virtual ~IAlbumCollection() = default;
    virtual int GetCount() = 0;
    virtual CAlbumStore* GetAt(int index) = 0;
    virtual CAlbumStore* CreateStore(const char16_t* path, const char16_t* name) = 0;
    virtual int InsertAt(int index, CAlbumStore* store) = 0;
    virtual CAlbumStore* RemoveAt(int index) = 0;
    virtual int DeleteStore(CAlbumStore* store) = 0;
    virtual CAlbumStore* GetCurrent() = 0;
    virtual int SetCurrent(int index) = 0;
    virtual int IndexOf(const CAlbumStore* store) = 0;
    virtual int OpenAlbums(const std::vector<std::u16string>& paths) = 0;
    virtual int LoadAlbums() = 0;
};

class CAlbumCollection : public IAlbumCollection {
  public:
    // Opens the workspace (owner: the main window, the album key table); a failed open leaves a negative
    // handle and stores that cannot work.
    CAlbumCollection(const char16_t* albumFolder, const char16_t* mediaFolder, const char16_t* extension);
    // Deletes every store (saving none) and closes the workspace.
    ~CAlbumCollection() override;
    CAlbumCollection(const CAlbumCollection&) = delete;
    CAlbumCollection& operator=(const CAlbumCollection&) = delete;

    int GetCount() override;
    CAlbumStore* GetAt(int index) override;
    // A new store bound to the workspace, neither listed nor loaded.
    CAlbumStore* CreateStore(const char16_t* path, const char16_t* name) override;
    // An index outside 0..count appends; the index the store ends at (0 and nothing done for null).
    int InsertAt(int index, CAlbumStore* store) override;
    // The store taken out of the list (the caller owns it); removing the current album leaves none current.
    CAlbumStore* RemoveAt(int index) override;
    int DeleteStore(CAlbumStore* store) override;
    CAlbumStore* GetCurrent() override;
    // Loads the album (selection untouched) unless it is current already; the previous current index, or
    // -1 for an index outside the list.
    int SetCurrent(int index) override;
    int IndexOf(const CAlbumStore* store) override;
    // A store for every readable file of the list, appended; 0 for an empty list.
    int OpenAlbums(const std::vector<std::u16string>& paths) override;
    // Replaced by the managers.
    int LoadAlbums() override;

    // 1 when an album's display name equals the name, 2 when an album file's base name does, 3 both
    // (letter case ignored).
    int FindName(const char16_t* name);

    int GetWorkspace() const { return workspace_; }
    const std::u16string& GetAlbumFolder() const { return albumFolder_; }
    const std::u16string& GetMediaFolder() const { return mediaFolder_; }
    const std::u16string& GetExtension() const { return extension_; }

  protected:
    // Opens a workspace into workspace_ (negative on failure).
    void OpenWorkspace();

    std::u16string albumFolder_;
    std::u16string mediaFolder_;
    std::u16string extension_;
    std::deque<CAlbumStore*> albums_;
    int current_ = -1;
    int workspace_ = -1;
};

}  // namespace hubvane
