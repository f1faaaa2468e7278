// Help files over libchm: entries listed once at open, names and sizes checked there.
#include "platform/htmlhelp/help_file.h"

#include <chm_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform::htmlhelp {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The page as entries are keyed: no leading '/', no "#part", lower case.
std::string pageKey(std::string_view page) {
    if (size_t hash = page.find('#'); hash != std::string_view::npos) page = page.substr(0, hash);
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return lower(page);
}

// The file's own objects ("/#SYSTEM", "/$FIftiMain", "::DataSpace/...") are not content.
bool isInternal(std::string_view path) {
    return path.starts_with("::") || path.starts_with("/#") || path.starts_with("/$");
}

constexpr size_t kMaxSystemBytes = 1 << 16;

}  // namespace

bool isSafeEntryName(std::string_view name) {
    if (name.empty()) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
        start = end + 1;
    }
    return true;
}

std::string parseDefaultTopic(std::span<const uint8_t> system) {
    // A version word, then records of a 16-bit code, a 16-bit length and that many bytes.
    size_t at = 4;
    while (at + 4 <= system.size()) {
        const unsigned code = system[at] | system[at + 1] << 8;
        const size_t length = system[at + 2] | system[at + 3] << 8;
        at += 4;
        if (length > system.size() - at) return {};
        if (code == 2) {
            auto text = system.subspan(at, length);
            auto nul = std::find(text.begin(), text.end(), uint8_t{0});
            std::string topic(text.begin(), nul);
            return isSafeEntryName(topic) ? topic : std::string();
        }
        at += length;
    }
    return {};
}

struct HelpFile::Impl {
    chmFile* file = nullptr;
    std::vector<HelpEntry> entries;
    std::vector<chmUnitInfo> units;  // beside entries
    std::unordered_map<std::string, size_t> byKey;
    std::string defaultTopic;
    uint64_t bytes = 0;
    bool damaged = false;

    void close() {
        if (file) chm_close(file);
        file = nullptr;
        entries.clear();
        units.clear();
        byKey.clear();
        defaultTopic.clear();
        bytes = 0;
        damaged = false;
    }

    static int collect(chmFile*, chmUnitInfo* ui, void* context) {
        auto* self = static_cast<Impl*>(context);
        const std::string_view path(ui->path, ::strnlen(ui->path, sizeof ui->path));
        if (isInternal(path) || path.ends_with('/')) return CHM_ENUMERATOR_CONTINUE;
        std::string_view name = path;
        if (name.starts_with('/')) name.remove_prefix(1);
        self->bytes += ui->length;
        if (!isSafeEntryName(name) || self->entries.size() >= kMaxEntries || ui->length > kMaxBytes ||
            self->bytes > kMaxBytes) {
            self->damaged = true;
            return CHM_ENUMERATOR_FAILURE;
        }
        self->byKey.emplace(lower(name), self->entries.size());
        self->entries.push_back({std::string(name), ui->length});
        self->units.push_back(*ui);
        return CHM_ENUMERATOR_CONTINUE;
    }
};

HelpFile::HelpFile() : impl_(std::make_unique<Impl>()) {}

HelpFile::~HelpFile() {
    impl_->close();
}

HelpOpen HelpFile::open(const std::string& linuxPath) {
    impl_->close();
    struct stat st;
    if (::stat(linuxPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return HelpOpen::Missing;
    impl_->file = chm_open(linuxPath.c_str());
    if (!impl_->file) return HelpOpen::Damaged;
    if (!chm_enumerate(impl_->file, CHM_ENUMERATE_ALL, &Impl::collect, impl_.get()) || impl_->damaged) {
        impl_->close();
        return HelpOpen::Damaged;
    }
    chmUnitInfo system;
    if (chm_resolve_object(impl_->file, "/#SYSTEM", &system) == CHM_RESOLVE_SUCCESS &&
        system.length <= kMaxSystemBytes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(system.length));
        if (chm_retrieve_object(impl_->file, &system, bytes.data(), 0,
                                static_cast<LONGINT64>(bytes.size())) == static_cast<LONGINT64>(bytes.size()))
            impl_->defaultTopic = parseDefaultTopic(bytes);
    }
    return HelpOpen::Ok;
}

const std::vector<HelpEntry>& HelpFile::entries() const {
    return impl_->entries;
}

const std::string& HelpFile::defaultTopic() const {
    return impl_->defaultTopic;
}

const HelpEntry* HelpFile::find(std::string_view page) const {
    auto it = impl_->byKey.find(pageKey(page));
    return it == impl_->byKey.end() ? nullptr : &impl_->entries[it->second];
}

std::vector<const HelpEntry*> HelpFile::extractionPlan(std::string_view page) const {
    std::vector<const HelpEntry*> plan;
    const HelpEntry* first = find(page);
    if (!first) return plan;
    plan.push_back(first);
    for (const HelpEntry& e : impl_->entries)
        if (&e != first) plan.push_back(&e);
    return plan;
}

bool HelpFile::read(const HelpEntry& entry, std::vector<uint8_t>& out) const {
    if (!impl_->file || &entry < impl_->entries.data() ||
        &entry >= impl_->entries.data() + impl_->entries.size())
        return false;
    chmUnitInfo unit = impl_->units[static_cast<size_t>(&entry - impl_->entries.data())];
    out.assign(static_cast<size_t>(entry.length), 0);
    if (out.empty()) return true;
    return chm_retrieve_object(impl_->file, &unit, out.data(), 0, static_cast<LONGINT64>(out.size())) ==
           static_cast<LONGINT64>(out.size());
}

}  // namespace platform::htmlhelp
