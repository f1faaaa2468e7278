// The monitor album panel's albums: AllLogs, the by-date group entry, then one album per day of logs
// ([Monitor] "Album" of the settings file). AllLogs.abm is made empty when it is missing.
#pragma once

#include <vector>

#include "app/albums/album_collection.h"
#include "app/albums/string_pair.h"

namespace hubvane {

class CMonitorAlbumManager : public CAlbumCollection {
  public:
    static constexpr int kBuiltInCount = 2;

    CMonitorAlbumManager(const char16_t* albumFolder, const char16_t* mediaFolder,
                         const char16_t* extension = u"ABM");
    ~CMonitorAlbumManager() override;

    int LoadAlbums() override;
    virtual int OpenAlbumList(const std::vector<StringPair>& entries);
    int WriteUserAlbums();
    // Replaces the file at the path by an empty album (the kind is not used); 0 for an empty folder or path.
    int CreateEmptyAlbumFile(const char16_t* path, int kind);
    int GetAllLogsCount() const { return allLogsCount_; }

  private:
    int allLogsCount_ = 0;
};

}  // namespace hubvane
