// The WAB and Extended MAPI address books over vCard files: tables, containers, books and sessions.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/trace.h"
#include "platform/base/utf16.h"
#include "platform/mapi/mapix.h"
#include "platform/mapi/vcard.h"
#include "platform/win32/folders.h"
#include "platform/win32/paths.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"

namespace platform::mapi {

namespace {

namespace w = platform::win32;

// Presents vCard files as MAPI address books. MAPILogonEx turns a profile folder into a Session,
// which opens a Book over the folder's files; WABOpen makes a Book over a single file. A Book
// turns entry ids into Containers, and a Container builds Tables whose rows QueryRows copies into
// blocks the caller frees. An entry id embeds a host path, and this is what links GetPAB and the
// hierarchy table to OpenEntry. MAPILogonEx needs an earlier MAPIInitialize, while WABOpen does
// not.
constexpr char kEntryMagic[] = "KVAB";
constexpr size_t kEntryHeader = 4 + 4;  // flags, magic
constexpr char16_t kPersonalBook[] = u"Contacts.vcf";

// Counts MAPIInitialize calls not yet undone; MAPILogonEx refuses to work while it is zero.
std::atomic<int> g_initialized{0};

// One column value of a row: a text, bytes, or missing (a PT_ERROR column).
struct Cell {
    // The full property tag, type included. Columns are matched on the whole value, so a request
    // for the same property with another type finds nothing.
    ULONG tag;
    std::optional<std::u16string> text;
    std::vector<BYTE> bytes;
};
using Row = std::vector<Cell>;

std::vector<BYTE> entryIdOf(const std::string& hostPath) {
    // The four flag bytes stay zero and the path follows without a terminator, its length implied
    // by the id's size. "/a/b.vcf" gives 8 + 8 = 16 bytes.
    std::vector<BYTE> id(kEntryHeader);
    std::memcpy(id.data() + 4, kEntryMagic, 4);
    id.insert(id.end(), hostPath.begin(), hostPath.end());
    return id;
}

// The host path an entry id names; "" when it is none of ours.
std::string pathOfEntryId(ULONG cb, const ENTRYID* id) {
    // An id of just the header is refused too, since it would name an empty path. The check comes
    // first so that the magic is compared only when its bytes are present.
    if (!id || cb <= kEntryHeader) return {};
    const auto* bytes = reinterpret_cast<const BYTE*>(id);
    if (std::memcmp(bytes + 4, kEntryMagic, 4) != 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes) + kEntryHeader, cb - kEntryHeader);
}

// A block of `size` bytes for the caller to free with MAPIFreeBuffer.
void* allocate(size_t size) {
    // At least one byte is requested, so a null result means lack of memory and not a size of
    // zero. The block is zero-filled.
    return std::calloc(1, std::max<size_t>(size, 1));
}

constexpr size_t aligned(size_t n) {
    // Rounds up to a multiple of 8: 10 becomes 16, and 16 stays 16.
    return (n + 7) & ~size_t{7};
}

// One property block: the values, then their texts and bytes (each on an 8-byte boundary).
SPropValue* makeProps(const Row& row, const std::vector<ULONG>& columns) {
    // Works in two passes: the first adds up the space, the second fills it, and both must use the
    // same size rule or the data would run past the block. The name "Anna" needs (4 + 1) * 2 = 10
    // bytes, counted as 16. As everything lies in one allocation, a single free releases a row's
    // values with their texts.
    size_t size = columns.size() * sizeof(SPropValue);
    auto find = [&row](ULONG tag) -> const Cell* {
        for (const Cell& c : row)
            if (c.tag == tag) return &c;
        return nullptr;
    };
    for (ULONG tag : columns)
        if (const Cell* c = find(tag))
            size += aligned(c->text ? (c->text->size() + 1) * sizeof(char16_t) : c->bytes.size());
    auto* props = static_cast<SPropValue*>(allocate(size));
    if (!props) return nullptr;
    auto* data = reinterpret_cast<BYTE*>(props + columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        SPropValue& v = props[i];
        const Cell* c = find(columns[i]);
        // A text counts as present even when it is empty; bytes count only when they are not empty
        // and the column asks for PT_BINARY.
        const bool present = c && (c->text || (PROP_TYPE(columns[i]) == PT_BINARY && !c->bytes.empty()));
        if (!present) {
            // Keeps the property id in the upper half and replaces the type, so the caller can
            // still tell which column is missing: 0x3001001F becomes 0x3001000A.
            v.ulPropTag = (columns[i] & 0xFFFF0000u) | PT_ERROR;
            v.Value.err = MAPI_E_NOT_FOUND;
            continue;
        }
        v.ulPropTag = columns[i];
        if (c->text) {
            auto* text = reinterpret_cast<char16_t*>(data);
            std::copy(c->text->begin(), c->text->end(), text);
            text[c->text->size()] = u'\0';
            v.Value.lpszW = text;
            data += aligned((c->text->size() + 1) * sizeof(char16_t));
        } else {
            std::memcpy(data, c->bytes.data(), c->bytes.size());
            v.Value.bin = {static_cast<ULONG>(c->bytes.size()), data};
            data += aligned(c->bytes.size());
        }
    }
    return props;
}

// Objects start with one reference, which belongs to whoever receives the new pointer, so
// factories hand them out without AddRef. Release returns a local copy of the count because the
// member is gone after delete.
template <class Interface>
class Counted : public Interface {
  public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// A snapshot of rows with a read position and a choice of columns. Rows may hold more cells than
// are shown: SetColumns can select a cell that the initial columns leave out, and a column with no
// matching cell comes back as PT_ERROR.
class Table : public Counted<IMAPITable> {
  public:
    Table(std::vector<Row> rows, std::vector<ULONG> columns)
        : rows_(std::move(rows)), columns_(std::move(columns)) {}

    HRESULT SetColumns(const SPropTagArray* columns, ULONG) override {
        if (!columns || columns->cValues == 0 || columns->cValues > 256) return E_INVALIDARG;
        columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
        return S_OK;
    }
    // Supports seeking from the beginning only. Clamping keeps position_ between 0 and the row
    // count, which QueryRows relies on for its subtraction; with 5 rows, seeking to 9 lands on 5
    // and -2 lands on 0.
    HRESULT SeekRow(LONG bookmark, LONG rowCount, LONG* sought) override {
        if (bookmark != BOOKMARK_BEGINNING) return MAPI_E_NO_SUPPORT;
        const LONG target = std::clamp<LONG>(rowCount, 0, static_cast<LONG>(rows_.size()));
        position_ = static_cast<size_t>(target);
        if (sought) *sought = target;
        return S_OK;
    }
    HRESULT GetRowCount(ULONG, ULONG* count) override {
        if (!count) return E_INVALIDARG;
        *count = static_cast<ULONG>(rows_.size());
        return S_OK;
    }
    HRESULT QueryRows(LONG rowCount, ULONG, SRowSet** out) override {
        if (!out || rowCount < 0) return E_INVALIDARG;
        // Returns what is left when fewer rows remain than requested: at position 3 of 5, a
        // request for 10 gives 2 rows. At the end the call still succeeds, with an empty set.
        const size_t n = std::min<size_t>(static_cast<size_t>(rowCount), rows_.size() - position_);
        auto* set =
            static_cast<SRowSet*>(allocate(offsetof(SRowSet, aRow) + std::max<size_t>(n, 1) * sizeof(SRow)));
        if (!set) return E_OUTOFMEMORY;
        for (size_t i = 0; i < n; ++i) {
            SRow& r = set->aRow[i];
            r.lpProps = makeProps(rows_[position_ + i], columns_);
            if (!r.lpProps) {
                // Each row has its own block, so the rows built so far are freed one by one before
                // the set. The position has not moved yet, so a later call starts at the same row.
                for (size_t k = 0; k < i; ++k) std::free(set->aRow[k].lpProps);
                std::free(set);
                return E_OUTOFMEMORY;
            }
            r.cValues = static_cast<ULONG>(columns_.size());
        }
        set->cRows = static_cast<ULONG>(n);
        position_ += n;
        *out = set;
        return S_OK;
    }

  private:
    std::vector<Row> rows_;
    std::vector<ULONG> columns_;
    size_t position_ = 0;
};

std::u16string fileStem(const std::string& hostPath) {
    return base::toUtf16(std::filesystem::path(hostPath).stem().string());
}

// A container: the cards of one file, or (root) the list of the profile's files.
class Container : public Counted<IABContainer> {
  public:
    // A container has either a file or children, as Book creates them; an empty file marks the
    // root, and both table methods test for that.
    Container(std::string file, std::vector<std::string> children)
        : file_(std::move(file)), children_(std::move(children)) {}

    HRESULT GetContentsTable(ULONG, IMAPITable** table) override {
        if (!table) return E_INVALIDARG;
        std::vector<Row> rows;
        std::vector<VCard> cards;
        // The file is read again on each call, so a new table reflects its present content. The
        // root, or a file that yields no cards, produces an empty table and S_OK.
        if (!file_.empty()) readVCardFile(file_, cards);
        for (const VCard& card : cards) {
            Row row;
            row.push_back({PR_DISPLAY_NAME_W, card.name, {}});
            const std::u16string& email = card.preferredEmail();
            // Turns an empty address into a missing one, so that the column reports PT_ERROR and
            // not an empty text. The display name does not pass through this and may be empty.
            auto text = [](const std::u16string& s) {
                return s.empty() ? std::optional<std::u16string>() : std::optional<std::u16string>(s);
            };
            // A card with an Exchange name shows that name as its address under type EX. The SMTP
            // address then sits in PR_SMTP_ADDRESS_W, which is not among the table's initial
            // columns and has to be requested.
            if (!card.exchangeDn.empty()) {
                row.push_back({PR_ADDRTYPE_W, u"EX", {}});
                row.push_back({PR_EMAIL_ADDRESS_W, card.exchangeDn, {}});
                row.push_back({PR_SMTP_ADDRESS_W, text(email), {}});
            } else {
                row.push_back({PR_ADDRTYPE_W, u"SMTP", {}});
                row.push_back({PR_EMAIL_ADDRESS_W, text(email), {}});
                row.push_back({PR_SMTP_ADDRESS_W, text(email), {}});
            }
            std::vector<BYTE> id = entryIdOf(file_);
            // The row number is taken before the row is added, so the first card ends in "#0" and
            // the second in "#1". This keeps ids within one table distinct although the cards
            // share a file.
            std::string index = "#" + std::to_string(rows.size());
            id.insert(id.end(), index.begin(), index.end());
            row.push_back({PR_ENTRYID, std::nullopt, std::move(id)});
            rows.push_back(std::move(row));
        }
        *table =
            new Table(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W});
        return S_OK;
    }
    HRESULT GetHierarchyTable(ULONG, IMAPITable** table) override {
        if (!table) return E_INVALIDARG;
        // Only the root has a hierarchy. Its rows carry the file's entry id, which the caller can
        // give to OpenEntry, and the file name without extension: "/p/Team.vcf" is shown as
        // "Team".
        if (!file_.empty()) return MAPI_E_NO_SUPPORT;
        std::vector<Row> rows;
        for (const std::string& child : children_)
            rows.push_back(
                {{PR_ENTRYID, std::nullopt, entryIdOf(child)}, {PR_DISPLAY_NAME_W, fileStem(child), {}}});
        *table = new Table(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME_W});
        return S_OK;
    }

  private:
    std::string file_;                   // "" for the root
    std::vector<std::string> children_;  // the root's containers
};

// A book over a set of files: only those are opened, whatever an entry id says.
class Book : public Counted<IAddrBook> {
  public:
    // The personal file is kept apart from files because OpenEntry accepts it although the
    // hierarchy may not list it. hasRoot decides whether an empty entry id opens a root container.
    Book(std::vector<std::string> files, std::string personal, bool hasRoot)
        : files_(std::move(files)), personal_(std::move(personal)), hasRoot_(hasRoot) {}

    HRESULT OpenEntry(ULONG cb, const ENTRYID* id, const void*, ULONG, ULONG* type,
                      MapiUnknown** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (cb == 0 || !id) {
            if (!hasRoot_) return MAPI_E_INVALID_ENTRYID;
            if (type) *type = MAPI_ABCONT;
            *out = new Container({}, files_);
            return S_OK;
        }
        std::string path = pathOfEntryId(cb, id);
        // The path must equal a known one character for character; no normalising is done, so ids
        // should come from GetPAB or the hierarchy table.
        if (path.empty() ||
            (path != personal_ && std::find(files_.begin(), files_.end(), path) == files_.end()))
            return MAPI_E_INVALID_ENTRYID;
        if (type) *type = MAPI_ABCONT;
        *out = new Container(path, {});
        return S_OK;
    }
    // Gives the personal file's entry id without checking that the file exists. The caller owns
    // the block and frees it with MAPIFreeBuffer or the FreeBuffer method of the WAB object.
    HRESULT GetPAB(ULONG* cb, ENTRYID** id) override {
        if (!cb || !id) return E_INVALIDARG;
        std::vector<BYTE> bytes = entryIdOf(personal_);
        auto* block = static_cast<BYTE*>(allocate(bytes.size()));
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(block, bytes.data(), bytes.size());
        *cb = static_cast<ULONG>(bytes.size());
        *id = reinterpret_cast<ENTRYID*>(block);
        return S_OK;
    }

  private:
    std::vector<std::string> files_;
    std::string personal_;
    bool hasRoot_;
};

class WabObject : public Counted<IWABObject> {
  public:
    ULONG FreeBuffer(void* buffer) override { return MAPIFreeBuffer(buffer); }
};

std::vector<std::string> vcardFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string ext = entry.path().extension().string();
        // Lower-casing lets "A.VCF" match as well. The unsigned char parameter matters because
        // tolower is undefined for negative values other than EOF.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code kind;
        if (ext == ".vcf" && entry.is_regular_file(kind)) files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives the hierarchy a stable order.
    std::sort(files.begin(), files.end());
    return files;
}

class Session : public Counted<IMAPISession> {
  public:
    explicit Session(std::string folder) : folder_(std::move(folder)) {}

    HRESULT OpenAddressBook(ULONG_PTR, const void*, ULONG, IAddrBook** book) override {
        if (!book) return E_INVALIDARG;
        if (!loggedOn_) return MAPI_E_LOGON_FAILED;
        // Spelled as folder, slash, name, the way directory_iterator spells its entries, because
        // the erase below removes the personal book by exact string comparison.
        const std::string personal = folder_ + "/" + base::toUtf8(kPersonalBook);
        std::vector<std::string> files = vcardFiles(folder_);
        // The personal book is reached through GetPAB, not through the hierarchy.
        files.erase(std::remove(files.begin(), files.end(), personal), files.end());
        *book = new Book(std::move(files), personal, true);
        return S_OK;
    }
    HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
        // Stops further OpenAddressBook calls on this session. Books opened earlier hold their own
        // copies of the paths and keep working.
        loggedOn_ = false;
        return S_OK;
    }

  private:
    std::string folder_;
    bool loggedOn_ = true;
};

// A profile name that names a folder of the profiles folder and nothing else.
bool bareName(std::u16string_view name) {
    // MAPILogonEx appends the name to the profiles folder, so separators, colons and the two dot
    // names must be ruled out before the path is built. An empty name fails here too, which is how
    // a logon without a profile ends.
    if (name.empty() || name == u"." || name == u".." || name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c < 0x20 || c == u'\\' || c == u'/' || c == u':'; });
}

std::u16string readRegistryText(HKEY root, const char16_t* key, const char16_t* value, bool& found) {
    found = false;
    HKEY k = nullptr;
    if (w::RegOpenKeyExW(root, key, 0, KEY_READ, &k) != 0) return {};
    char16_t buffer[260] = {};
    // Leaves the last character of the zeroed buffer out of the offered size, so the text is
    // terminated even if the stored value is not. That allows 259 characters; a longer value makes
    // the query fail and counts as not found.
    DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
    w::LSTATUS r = w::RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    w::RegCloseKey(k);
    if (r != 0 || type != REG_SZ) return {};
    found = true;
    return buffer;
}

}  // namespace

std::u16string wabFilePath() {
    bool found = false;
    std::u16string named =
        readRegistryText(w::HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\WAB4", u"Wab File Name", found);
    // An empty stored name is treated like a missing one and leads to the default path.
    if (!named.empty()) return named;
    return w::specialFolderPath(w::CSIDL_APPDATA) + u"\\Address Book\\Contacts.vcf";
}

std::u16string mapiProfilesFolder() {
    return w::specialFolderPath(w::CSIDL_LOCAL_APPDATA) + u"\\MAPI Profiles";
}

HRESULT WABOpen(IAddrBook** book, IWABObject** wab, void*, DWORD) {
    if (!book || !wab) return E_INVALIDARG;
    std::string file = w::hostPathFromWindowsPath(std::u16string_view(wabFilePath()));
    if (file.empty()) return E_FAIL;
    *book = new Book({file}, file, false);
    *wab = new WabObject;
    return S_OK;
}

HRESULT MAPIInitialize(void*) {
    ++g_initialized;
    return S_OK;
}

void MAPIUninitialize() {
    int now = g_initialized.load();
    while (now > 0 && !g_initialized.compare_exchange_weak(now, now - 1)) {
    }
}

HRESULT MAPILogonEx(ULONG_PTR, LPWSTR profileName, LPWSTR, FLAGS flags, IMAPISession** session) {
    if (!session) return E_INVALIDARG;
    *session = nullptr;
    if (g_initialized.load() <= 0) return MAPI_E_NOT_INITIALIZED;
    const std::u16string folder = mapiProfilesFolder();
    std::u16string name = profileName ? std::u16string(profileName) : std::u16string();
    if (name.empty() && (flags & MAPI_USE_DEFAULT)) {
        char16_t buffer[260] = {};
        const std::u16string ini = folder + u"\\profiles.ini";
        w::GetPrivateProfileStringW(u"General", u"DefaultProfile", u"", buffer, 260, ini.c_str());
        name = buffer;
    }
    if (!bareName(name)) {
        base::trace("mapi: no profile to log on to");
        return MAPI_E_LOGON_FAILED;
    }
    std::string host = w::hostPathFromWindowsPath(std::u16string_view(folder + u"\\" + name));
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        base::trace("mapi: profile %s not found", base::toUtf8(name).c_str());
        return MAPI_E_LOGON_FAILED;
    }
    *session = new Session(host);
    return S_OK;
}

ULONG MAPIFreeBuffer(void* buffer) {
    std::free(buffer);
    return 0;
}

HRESULT HrQueryAllRows(IMAPITable* table, const SPropTagArray* columns, void*, void*, LONG maxRows,
                       SRowSet** rows) {
    if (!table || !rows) return E_INVALIDARG;
    *rows = nullptr;
    if (columns) {
        if (HRESULT hr = table->SetColumns(columns, 0); FAILED(hr)) return hr;
    }
    if (HRESULT hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); FAILED(hr)) return hr;
    ULONG count = 0;
    if (HRESULT hr = table->GetRowCount(0, &count); FAILED(hr)) return hr;
    if (maxRows > 0 && count > static_cast<ULONG>(maxRows)) count = static_cast<ULONG>(maxRows);
    return table->QueryRows(static_cast<LONG>(std::min<ULONG>(count, 0x7FFFFFFF)), 0, rows);
}

std::vector<win32::BuiltinExport> extendedMapiExports() {
    return {{"MAPILogonEx", kOrdinalMAPILogonEx, reinterpret_cast<void*>(&MAPILogonEx)},
            {"MAPIFreeBuffer", kOrdinalMAPIFreeBuffer, reinterpret_cast<void*>(&MAPIFreeBuffer)},
            {"MAPIInitialize", kOrdinalMAPIInitialize, reinterpret_cast<void*>(&MAPIInitialize)},
            {"MAPIUninitialize", kOrdinalMAPIUninitialize, reinterpret_cast<void*>(&MAPIUninitialize)},
            {"HrQueryAllRows", kOrdinalHrQueryAllRows, reinterpret_cast<void*>(&HrQueryAllRows)}};
}

void registerAddressBooks() {
    w::registerBuiltinModule(u"WAB32.dll", {{"WABOpen", 0, reinterpret_cast<void*>(&WABOpen)}});
    HKEY k = nullptr;
    if (w::RegOpenKeyExW(w::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\WAB\\DLLPath", 0, KEY_READ, &k) == 0) {
        w::RegCloseKey(k);
        return;
    }
    if (w::RegCreateKeyExW(w::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\WAB\\DLLPath", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k, nullptr) != 0)
        return;
    const char16_t empty[] = u"";
    w::RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
    w::RegCloseKey(k);
}

}  // namespace platform::mapi
