// The capture album panel's albums: AllCaptions, Images, Videos, the folder view entry, then the user's
// albums ([Capture] "Album" of the settings file).
#pragma once

#include <vector>

#include "app/albums/album_collection.h"
#include "app/albums/string_pair.h"

namespace hubvane {

class CCaptureAlbumManager : public CAlbumCollection {
  public:
    static constexpr int kBuiltInCount = 4;

    // Loads the albums, counts the items of AllCaptions, Images and Videos and makes AllCaptions current.
    CCaptureAlbumManager(const char16_t* albumFolder, const char16_t* mediaFolder,
                         const char16_t* extension = u"ABM");
    // Writes the user album list.
    ~CCaptureAlbumManager() override;

    int LoadAlbums() override;
    virtual int OpenAlbumList(const std::vector<StringPair>& entries);
    int WriteUserAlbums();
    // The item counts of Images and Videos found at creation.
    int GetImageCount() const { return counts_[1]; }
    int GetVideoCount() const { return counts_[2]; }
    int GetAllCaptionsCount() const { return counts_[0]; }

  private:
    int counts_[3] = {0, 0, 0};
};

}  // namespace hubvane
