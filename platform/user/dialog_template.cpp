// Dialog templates: parsing and writing the binary layouts, and the store of templates per language.
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/user/dialog.h"

namespace platform::user {

namespace {

// Turns dialog template bytes into DialogTemplate structs and back, and keeps registered templates
// in a locked map that lives for the whole process. Reader's failure flag never resets, so
// parseDialogTemplate can read a run of fields and test ok() once for all of them. Writer puts out
// the extended form in the order the parser expects, so a change to the field order on one side
// needs the same change on the other. Lookup tries an exact language first and then looser
// matches.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> d) : d_(d) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    template <typename T>
    T get() {
        T v{};
        // A short read moves to the end of the data, so later reads fail too and give zeros.
        // Fields may be unaligned, hence the memcpy.
        if (pos_ + sizeof(T) > d_.size()) {
            ok_ = false;
            pos_ = d_.size();
            return v;
        }
        std::memcpy(&v, d_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    // The terminator is consumed but not stored. Text without one ends at the first failed read,
    // so the loop cannot run on.
    std::u16string str() {
        std::u16string s;
        for (;;) {
            WORD c = get<WORD>();
            if (!ok_ || c == 0) return s;
            s.push_back(static_cast<char16_t>(c));
        }
    }
    // The first word decides the form: 0 is an empty name, 0xFFFF announces an ordinal, and
    // anything else is already the first character of the text.
    DialogName nameOrOrdinal() {
        DialogName n;
        WORD first = get<WORD>();
        if (!ok_ || first == 0) return n;
        if (first == 0xFFFF) {
            n.ordinal = get<WORD>();
            return n;
        }
        n.text.push_back(static_cast<char16_t>(first));
        n.text += str();
        return n;
    }
    void alignDword() {
        // Rounds up to a multiple of four, counted from the start of the data and not from its
        // memory address: 18 becomes 20, and 20 stays 20.
        size_t a = (pos_ + 3) & ~size_t{3};
        if (a > d_.size()) {
            // Padding past the end is tolerated only when nothing follows.
            pos_ = d_.size();
            return;
        }
        pos_ = a;
    }
    std::vector<uint8_t> bytes(size_t n) {
        if (pos_ + n > d_.size()) {
            ok_ = false;
            pos_ = d_.size();
            return {};
        }
        std::vector<uint8_t> v(d_.begin() + static_cast<ptrdiff_t>(pos_),
                               d_.begin() + static_cast<ptrdiff_t>(pos_ + n));
        pos_ += n;
        return v;
    }

  private:
    std::span<const uint8_t> d_;
    size_t pos_ = 0;
    bool ok_ = true;
};

class Writer {
  public:
    template <typename T>
    void put(T v) {
        size_t at = out.size();
        out.resize(at + sizeof(T));
        std::memcpy(out.data() + at, &v, sizeof(T));
    }
    void str(const std::u16string& s) {
        for (char16_t c : s) put<WORD>(c);
        put<WORD>(0);
    }
    void nameOrOrdinal(const DialogName& n) {
        if (n.isOrdinal()) {
            put<WORD>(0xFFFF);
            put<WORD>(n.ordinal);
        } else {
            str(n.text);
        }
    }
    void alignDword() {
        while (out.size() % 4) out.push_back(0);
    }
    std::vector<uint8_t> out;
};

}  // namespace

std::optional<DialogTemplate> parseDialogTemplate(std::span<const uint8_t> data) {
    Reader r(data);
    DialogTemplate t;
    WORD ver = r.get<WORD>();
    WORD sig = r.get<WORD>();
    if (!r.ok()) return std::nullopt;
    // The plain form has no signature: there the same four bytes are the style.
    bool extended = ver == 1 && sig == 0xFFFF;
    WORD count;
    if (extended) {
        r.get<DWORD>();  // help id
        t.exStyle = r.get<DWORD>();
        t.style = r.get<DWORD>();
    } else {
        // The style was consumed while looking for the signature, so a fresh reader starts again
        // at byte 0 and then takes over from r. Here the style comes before the extended style,
        // the reverse of the extended form.
        Reader head(data);
        t.style = head.get<DWORD>();
        t.exStyle = head.get<DWORD>();
        r = head;
    }
    count = r.get<WORD>();
    t.x = r.get<short>();
    t.y = r.get<short>();
    t.cx = r.get<short>();
    t.cy = r.get<short>();
    t.menu = r.nameOrOrdinal();
    t.className = r.nameOrOrdinal();
    t.title = r.str();
    // These fields exist only when the style bit is set; reading them without it would swallow the
    // start of the first item.
    if (t.style & 0x40 /* DS_SETFONT */) {
        t.pointSize = r.get<WORD>();
        if (extended) {
            t.weight = r.get<WORD>();
            t.italic = r.get<BYTE>();
            r.get<BYTE>();  // character set
        }
        t.face = r.str();
    }
    if (!r.ok()) return std::nullopt;
    t.items.reserve(count);
    for (WORD i = 0; i < count; ++i) {
        // Padding is skipped before an item and not after it, so the last one needs none behind
        // it.
        r.alignDword();
        DialogItem it;
        if (extended) {
            r.get<DWORD>();  // help id
            it.exStyle = r.get<DWORD>();
            it.style = r.get<DWORD>();
        } else {
            it.style = r.get<DWORD>();
            it.exStyle = r.get<DWORD>();
        }
        it.x = r.get<short>();
        it.y = r.get<short>();
        it.cx = r.get<short>();
        it.cy = r.get<short>();
        it.id = extended ? r.get<DWORD>() : r.get<WORD>();
        it.className = r.nameOrOrdinal();
        it.title = r.nameOrOrdinal();
        WORD extra = r.get<WORD>();
        if (!r.ok()) return std::nullopt;
        it.creationData = r.bytes(extra);
        if (!r.ok()) return std::nullopt;
        t.items.push_back(std::move(it));
    }
    return t;
}

std::vector<uint8_t> serializeDialogTemplate(const DialogTemplate& t) {
    Writer w;
    w.put<WORD>(1);
    w.put<WORD>(0xFFFF);
    // The struct does not hold help ids or the character set, so fixed values are written for
    // them: 0 here and for each item, 1 for the character set.
    w.put<DWORD>(0);
    w.put<DWORD>(t.exStyle);
    w.put<DWORD>(t.style);
    w.put<WORD>(static_cast<WORD>(t.items.size()));
    w.put<short>(t.x);
    w.put<short>(t.y);
    w.put<short>(t.cx);
    w.put<short>(t.cy);
    w.nameOrOrdinal(t.menu);
    w.nameOrOrdinal(t.className);
    w.str(t.title);
    if (t.style & 0x40) {
        w.put<WORD>(t.pointSize);
        w.put<WORD>(t.weight);
        w.put<BYTE>(t.italic);
        w.put<BYTE>(1);
        w.str(t.face);
    }
    for (const DialogItem& it : t.items) {
        w.alignDword();
        w.put<DWORD>(0);
        w.put<DWORD>(it.exStyle);
        w.put<DWORD>(it.style);
        w.put<short>(it.x);
        w.put<short>(it.y);
        w.put<short>(it.cx);
        w.put<short>(it.cy);
        w.put<DWORD>(it.id);
        w.nameOrOrdinal(it.className);
        w.nameOrOrdinal(it.title);
        w.put<WORD>(static_cast<WORD>(it.creationData.size()));
        for (uint8_t b : it.creationData) w.put<BYTE>(b);
    }
    // The buffer is a member, so without the move it would be copied.
    return std::move(w.out);
}

namespace {
struct Store {
    std::mutex lock;
    std::map<std::tuple<HINSTANCE, WORD, LANGID>, DialogTemplate> templates;
};
Store& store() {
    static Store* s = new Store;
    return *s;
}
}  // namespace

void registerDialogTemplate(HINSTANCE instance, WORD id, LANGID language, const DialogTemplate& tmpl) {
    Store& s = store();
    std::lock_guard g(s.lock);
    // An existing key is overwritten in place. Map nodes do not move and nothing here erases them,
    // so pointers from findDialogTemplate survive later registrations.
    s.templates[{instance, id, language}] = tmpl;
}

const DialogTemplate* findDialogTemplate(HINSTANCE instance, WORD id, LANGID language) {
    Store& s = store();
    std::lock_guard g(s.lock);
    auto at = [&](LANGID l) -> const DialogTemplate* {
        auto it = s.templates.find({instance, id, l});
        return it == s.templates.end() ? nullptr : &it->second;
    };
    // Example: 0x0C07 without an exact entry matches 0x0407 in the loop below, as both have 0x07
    // in the low ten bits.
    if (auto* t = at(language)) return t;
    // Same primary language (low 10 bits), then English (United States), then any.
    for (auto& [key, t] : s.templates)
        if (std::get<0>(key) == instance && std::get<1>(key) == id &&
            (std::get<2>(key) & 0x3FF) == (language & 0x3FF))
            return &t;
    if (auto* t = at(1033)) return t;
    // Keys sort by language last, so this picks the lowest language id registered for the
    // resource.
    for (auto& [key, t] : s.templates)
        if (std::get<0>(key) == instance && std::get<1>(key) == id) return &t;
    return nullptr;
}

}  // namespace platform::user
