// One album in an in-memory SQLite database: items in order with their values, loaded from and
// serialised to album file bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace platform::folivo {

// "FLVO" in the database header's application id.
constexpr int32_t kAlbumApplicationId = 0x464C564F;
constexpr int kAlbumSchemaVersion = 1;

class AlbumDb {
  public:
    // An empty album; null when SQLite cannot open a memory database.
    static std::optional<AlbumDb> CreateEmpty();
    // An album from file bytes; null unless the bytes are a database of ours that passes the integrity
    // check and whose items are numbered 1..count.
    static std::optional<AlbumDb> FromBytes(std::span<const uint8_t> bytes);

    AlbumDb(AlbumDb&& other) noexcept;
    AlbumDb& operator=(AlbumDb&& other) noexcept;
    AlbumDb(const AlbumDb&) = delete;
    AlbumDb& operator=(const AlbumDb&) = delete;
    ~AlbumDb();

    // The database as file bytes; empty on failure.
    std::vector<uint8_t> serialize() const;

    int count() const;
    // Highest position whose path equals this one, letter case ignored; 0 when none.
    int find(const std::string& path) const;
    // Inserts an item at the position (1..count + 1) with its values, in one transaction; false on failure.
    bool insert(int position, const std::string& path, uint32_t kind,
                const std::vector<std::pair<std::string, std::vector<uint8_t>>>& values);
    bool remove(int position, std::string* path = nullptr);
    bool move(int from, int to);
    std::optional<std::vector<uint8_t>> value(int position, const std::string& key) const;
    // Empty data removes the value.
    bool setValue(int position, const std::string& key, std::span<const uint8_t> data);

  private:
    explicit AlbumDb(sqlite3* db) : db_(db) {}
    long long idAt(int position) const;
    bool exec(const char* sql) const;
    sqlite3* db_ = nullptr;
};

}  // namespace platform::folivo
