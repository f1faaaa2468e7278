// Album databases: schema, checks of loaded files, ordered items and their values.
#include "platform/folivo/album_db.h"

#include <sqlite3.h>

#include <cstring>
#include <set>
#include <utility>

namespace platform::folivo {
namespace {

// Keeps an album as an in-memory SQLite database: items ordered by position, and keyed blobs
// belonging to each item. An album starts from CreateEmpty or from the bytes of a file, which
// CheckLoaded must accept before the caller gets it; serialize turns it back into bytes. Positions
// run from 1 to the item count without gaps, and insert, remove and move keep them so by shifting
// neighbours within a transaction. Values hang on the item's id rather than its position, so they
// follow it when it moves.
constexpr const char* kSchema =
    "CREATE TABLE items(id INTEGER PRIMARY KEY, pos INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
    " kind INTEGER NOT NULL);"
    "CREATE INDEX items_pos ON items(pos);"
    "CREATE INDEX items_path ON items(path);"
    "CREATE TABLE vals(item INTEGER NOT NULL, key TEXT NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(item, key)) WITHOUT ROWID;";

// The only schema objects an album file may hold: anything else (triggers, views) is refused.
const std::set<std::pair<std::string, std::string>> kSchemaObjects = {
    {"table", "items"}, {"index", "items_pos"}, {"index", "items_path"}, {"table", "vals"}};

// A prepared statement that finalises itself.
class Statement {
  public:
    // A failed prepare leaves stmt_ null. Binding then does nothing and step() returns
    // SQLITE_ERROR, so callers can chain binds and test only the last step.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    // Parameters are numbered from 1, while the result columns below count from 0.
    Statement& bind(int i, long long v) {
        if (stmt_) sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& s) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may be a temporary.
        if (stmt_) sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // An empty span can have a null pointer, which SQLite binds as NULL, and vals.data does not
    // allow that. insert and setValue therefore deal with empty data before they get here.
    Statement& bindBlob(int i, std::span<const uint8_t> b) {
        if (stmt_) sqlite3_bind_blob64(stmt_, i, b.data(), b.size(), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // The column readers are valid only after step() has returned SQLITE_ROW.
    long long integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const {
        // The text is fetched before its length, because fetching may convert the value and
        // sqlite3_column_bytes then reports the converted size. NULL becomes an empty string.
        const auto* t = sqlite3_column_text(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::vector<uint8_t> blob(int col) const {
        const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        return b ? std::vector<uint8_t>(b, b + sqlite3_column_bytes(stmt_, col)) : std::vector<uint8_t>();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Opens the connection with its restrictions already in place, so they apply before FromBytes
// attaches any loaded data to it. Returns null on failure.
sqlite3* OpenMemory() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        return nullptr;
    }
    // Loaded files are outside input: their schema may not run functions or change the schema itself.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // Limits a single string, blob or row to 256 MiB.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 256 * 1024 * 1024);
    return db;
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The fallback covers both a statement that does not prepare and one without a row. With the
// default of -1, a failed query also fails the comparisons with 0 in CheckLoaded.
long long Scalar(sqlite3* db, const char* sql, long long fallback = -1) {
    Statement s(db, sql);
    return s && s.step() == SQLITE_ROW ? s.integer(0) : fallback;
}

// Decides whether loaded bytes are an album. The id and version come first and turn away other
// databases cheaply; the later queries rely on the tables found by the earlier steps.
bool CheckLoaded(sqlite3* db) {
    if (Scalar(db, "PRAGMA application_id") != kAlbumApplicationId) return false;
    if (Scalar(db, "PRAGMA user_version") != kAlbumSchemaVersion) return false;
    {
        Statement s(db, "SELECT type, name FROM sqlite_schema");
        std::set<std::pair<std::string, std::string>> objects;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) objects.emplace(s.text(0), s.text(1));
        // The sets must be equal, so a missing object is refused as well as an extra one. Ending
        // on anything but SQLITE_DONE means the list was cut short by an error. vals is WITHOUT
        // ROWID, so its primary key adds no index entry to the list.
        if (rc != SQLITE_DONE || objects != kSchemaObjects) return false;
    }
    {
        // The argument 1 stops the check at the first problem, which is enough to refuse the file.
        Statement s(db, "PRAGMA integrity_check(1)");
        if (!s || s.step() != SQLITE_ROW || s.text(0) != "ok") return false;
    }
    {
        // These are never stepped: preparing them already fails if a column is missing, which the
        // comparison of names above cannot show.
        Statement cols(db, "SELECT id, pos, path, kind FROM items LIMIT 0");
        Statement vals(db, "SELECT item, key, data FROM vals LIMIT 0");
        if (!cols || !vals) return false;
    }
    // Positions are exactly 1..count and every value belongs to an item.
    Statement s(
        db, "SELECT COUNT(*), COALESCE(MIN(pos), 1), COALESCE(MAX(pos), 0), COUNT(DISTINCT pos) FROM items");
    if (!s || s.step() != SQLITE_ROW) return false;
    const long long n = s.integer(0);
    // Positions 1, 2, 4 give a count of 3 but a maximum of 4, and 1, 1, 3 only two distinct
    // values; both are refused. For an empty table COALESCE supplies 1 and 0, so a count of 0
    // passes.
    if (s.integer(1) != 1 || s.integer(2) != n || s.integer(3) != n) return false;
    // SQLite columns can hold values of other types than declared, so the stored types are tested
    // too.
    if (Scalar(db, "SELECT COUNT(*) FROM items WHERE typeof(path) <> 'text' OR typeof(kind) <> 'integer'") !=
        0) {
        return false;
    }
    return Scalar(db,
                  "SELECT COUNT(*) FROM vals WHERE item NOT IN (SELECT id FROM items) OR typeof(key) <> "
                  "'text'") == 0;
}

}  // namespace

std::optional<AlbumDb> AlbumDb::CreateEmpty() {
    sqlite3* db = OpenMemory();
    if (!db) return std::nullopt;
    // From here on the object owns the connection, and each early return closes it.
    AlbumDb album(db);
    char pragma[64];
    std::snprintf(pragma, sizeof pragma, "PRAGMA application_id=%d; PRAGMA user_version=%d;",
                  kAlbumApplicationId, kAlbumSchemaVersion);
    if (!album.exec(kSchema) || !album.exec(pragma)) return std::nullopt;
    return album;
}

std::optional<AlbumDb> AlbumDb::FromBytes(std::span<const uint8_t> bytes) {
    static constexpr char kMagic[] = "SQLite format 3";
    // sizeof includes the terminating zero, giving the 16 bytes that begin every SQLite file. 512
    // is the smallest page size, so no shorter file can hold a database.
    if (bytes.size() < 512 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    sqlite3* db = OpenMemory();
    if (!db) return std::nullopt;
    AlbumDb album(db);
    // The copy has to come from SQLite's allocator, because the flags below let SQLite resize the
    // buffer and free it on closing.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (!copy) return std::nullopt;
    std::memcpy(copy, bytes.data(), bytes.size());
    // With FREEONCLOSE SQLite frees the buffer even when this call fails, so the error path must
    // not free it again.
    if (sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                            static_cast<sqlite3_int64>(bytes.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        return std::nullopt;
    }
    if (!CheckLoaded(db)) return std::nullopt;
    return album;
}

// The source is left with a null handle, which sqlite3_close accepts, so its destructor does
// nothing.
AlbumDb::AlbumDb(AlbumDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
AlbumDb& AlbumDb::operator=(AlbumDb&& other) noexcept {
    // Without this test a self-move would close the connection and then keep the closed handle.
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}
AlbumDb::~AlbumDb() {
    sqlite3_close(db_);
}

bool AlbumDb::exec(const char* sql) const {
    return Exec(db_, sql);
}

// Returns an empty vector on failure. SQLite allocates the image, which is copied out and then
// freed with sqlite3_free.
std::vector<uint8_t> AlbumDb::serialize() const {
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
    if (!data) return {};
    std::vector<uint8_t> out(data, data + size);
    sqlite3_free(data);
    return out;
}

int AlbumDb::count() const {
    return static_cast<int>(Scalar(db_, "SELECT COUNT(*) FROM items", 0));
}

int AlbumDb::find(const std::string& path) const {
    // MAX gives a row even without a match; its NULL reads as 0, which means not found. A path
    // present several times yields its highest position. The column's NOCASE collation ignores
    // case for ASCII letters only.
    Statement s(db_, "SELECT MAX(pos) FROM items WHERE path = ?1");
    s.bind(1, path);
    return s.step() == SQLITE_ROW ? static_cast<int>(s.integer(0)) : 0;
}

long long AlbumDb::idAt(int position) const {
    Statement s(db_, "SELECT id FROM items WHERE pos = ?1");
    s.bind(1, position);
    return s.step() == SQLITE_ROW ? s.integer(0) : -1;
}

// Makes room, adds the item and stores its values, all or nothing. `position` must be from 1 to
// count + 1, as a larger one would leave a gap that CheckLoaded refuses on loading.
bool AlbumDb::insert(int position, const std::string& path, uint32_t kind,
                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& values) {
    if (!exec("BEGIN")) return false;
    bool ok = true;
    {
        // Inserting at 2 into three items moves 2 and 3 to 3 and 4, which leaves 2 free for the
        // new row.
        Statement shift(db_, "UPDATE items SET pos = pos + 1 WHERE pos >= ?1");
        ok = shift.bind(1, position).step() == SQLITE_DONE;
    }
    long long id = -1;
    if (ok) {
        Statement add(db_, "INSERT INTO items(pos, path, kind) VALUES(?1, ?2, ?3)");
        ok = add.bind(1, position).bind(2, path).bind(3, kind).step() == SQLITE_DONE;
        // id is the INTEGER PRIMARY KEY and so the rowid; the values below refer to it.
        id = sqlite3_last_insert_rowid(db_);
    }
    for (const auto& [key, data] : values) {
        if (!ok) break;
        // Empty values are not stored, in line with setValue, where empty data deletes the entry.
        // A key given twice breaks the primary key and rolls the whole insert back.
        if (data.empty()) continue;
        Statement put(db_, "INSERT INTO vals(item, key, data) VALUES(?1, ?2, ?3)");
        ok = put.bind(1, id).bind(2, key).bindBlob(3, data).step() == SQLITE_DONE;
    }
    // exec stands first so that the transaction is ended in both cases; with `ok` in front, a
    // failure would skip the ROLLBACK.
    return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

bool AlbumDb::remove(int position, std::string* path) {
    const long long id = idAt(position);
    if (id < 0) return false;
    // The path is read before the row is deleted, so it may be filled in even if the removal then
    // fails.
    if (path) {
        Statement s(db_, "SELECT path FROM items WHERE id = ?1");
        if (s.bind(1, id).step() == SQLITE_ROW) *path = s.text(0);
    }
    if (!exec("BEGIN")) return false;
    // The schema has no foreign keys, so the item's values are deleted explicitly; CheckLoaded
    // would refuse values without an item.
    Statement a(db_, "DELETE FROM vals WHERE item = ?1");
    Statement b(db_, "DELETE FROM items WHERE id = ?1");
    // Closes the gap: after removing 2 of four items, 3 and 4 become 2 and 3.
    Statement c(db_, "UPDATE items SET pos = pos - 1 WHERE pos > ?1");
    const bool ok = a.bind(1, id).step() == SQLITE_DONE && b.bind(1, id).step() == SQLITE_DONE &&
                    c.bind(1, position).step() == SQLITE_DONE;
    return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

bool AlbumDb::move(int from, int to) {
    const int n = count();
    if (from < 1 || from > n || to < 1 || to > n) return false;
    if (from == to) return true;
    // The id is fetched before the shift. Moving 2 to 4 turns 3 and 4 into 2 and 3, and for a
    // moment two rows stand at 2, so position no longer identifies the moved item.
    const long long id = idAt(from);
    if (id < 0 || !exec("BEGIN")) return false;
    // Only the items between the two places shift; moving 4 to 2 turns 2 and 3 into 3 and 4. The
    // numbered parameters let both texts share the same binds.
    Statement shift(db_, from < to ? "UPDATE items SET pos = pos - 1 WHERE pos > ?1 AND pos <= ?2"
                                   : "UPDATE items SET pos = pos + 1 WHERE pos >= ?2 AND pos < ?1");
    Statement place(db_, "UPDATE items SET pos = ?2 WHERE id = ?1");
    const bool ok = shift.bind(1, from).bind(2, to).step() == SQLITE_DONE &&
                    place.bind(1, id).bind(2, to).step() == SQLITE_DONE;
    return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

// No value means that either the position or the key does not exist; the two are not told apart.
std::optional<std::vector<uint8_t>> AlbumDb::value(int position, const std::string& key) const {
    Statement s(db_,
                "SELECT v.data FROM vals v JOIN items i ON v.item = i.id WHERE i.pos = ?1 AND v.key = ?2");
    s.bind(1, position).bind(2, key);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    return s.blob(0);
}

bool AlbumDb::setValue(int position, const std::string& key, std::span<const uint8_t> data) {
    const long long id = idAt(position);
    if (id < 0) return false;
    // Deleting a key that is not there also ends in SQLITE_DONE and counts as success.
    if (data.empty()) {
        Statement s(db_, "DELETE FROM vals WHERE item = ?1 AND key = ?2");
        return s.bind(1, id).bind(2, key).step() == SQLITE_DONE;
    }
    // The primary key on item and key makes this overwrite an existing value. A single statement
    // is its own transaction, so no BEGIN is needed.
    Statement s(db_, "INSERT OR REPLACE INTO vals(item, key, data) VALUES(?1, ?2, ?3)");
    return s.bind(1, id).bind(2, key).bindBlob(3, data).step() == SQLITE_DONE;
}

}  // namespace platform::folivo
