// What folders hand out for their items: the context menu and the data object.
#include <cstring>

#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"
#include "platform/shell/clipboard_format.h"
#include "platform/shell/namespace_internal.h"
#include "platform/shell/shell_execute.h"
#include "platform/user/messages.h"
#include "platform/win32/memory.h"
#include "platform/win32/strings.h"

namespace platform::shell {

using namespace platform::win32;
using detail::Items;
using user::WM_DRAWITEM;
using user::WM_INITMENUPOPUP;
using user::WM_MEASUREITEM;
using user::WM_MENUCHAR;

namespace {

// Builds the two COM objects that a folder returns for selected items: a context menu that can
// open one item, and a data object that offers the items in clipboard formats. The create
// functions copy the folder and item lists into a new object, and hand leaves the caller with the
// interface asked for. The data object gathers its content when it is constructed, and GetData
// copies that into fresh global memory. The one piece of shared state is the last menu message,
// which the menu writes and lastContextMenuMessage reads.
UINT lastMenuMessage = 0;

Items absoluteOf(const Items& folder, const Items& relative) {
    Items a = folder;
    a.insert(a.end(), relative.begin(), relative.end());
    return a;
}

// The window layer has no pop-up menus, so the menu gets no items of its own; "open" still works.
class ContextMenu final : public com::RefCounted<IContextMenu2> {
  public:
    ContextMenu(Items folder, std::vector<Items> items)
        : folder_(std::move(folder)), items_(std::move(items)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out, {{IID_IContextMenu, this}, {IID_IContextMenu2, this}});
    }
    // A success code of zero tells the host that no command identifiers were used, so it has
    // nothing from this menu to invoke by number.
    HRESULT QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) override { return S_OK; }
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        if (!info || !info->lpVerb) return E_INVALIDARG;
        // A verb of 0xFFFF or less is a command number packed into the pointer, so this test must
        // come before strcmp reads it as text. A selection of none or several items is refused as
        // well.
        if (reinterpret_cast<uintptr_t>(info->lpVerb) <= 0xFFFF || std::strcmp(info->lpVerb, "open") != 0 ||
            items_.size() != 1)
            return E_INVALIDARG;
        const std::u16string path = detail::pathOf(absoluteOf(folder_, items_[0]));
        if (path.empty()) return E_INVALIDARG;
        // ShellExecuteW reports success as a value above 32 in the guise of an instance handle; 2,
        // for example, becomes E_FAIL.
        const auto result = reinterpret_cast<intptr_t>(
            ShellExecuteW(info->hwnd, u"open", path.c_str(), nullptr, nullptr, info->nShow));
        return result > 32 ? S_OK : E_FAIL;
    }
    HRESULT GetCommandString(UINT_PTR, UINT, UINT*, char* name, UINT size) override {
        if (name && size) name[0] = 0;
        return E_INVALIDARG;
    }
    // The message is recorded before it is judged, so lastContextMenuMessage also reports those
    // refused here with E_INVALIDARG.
    HRESULT HandleMenuMsg(UINT message, WPARAM, LPARAM) override {
        lastMenuMessage = message;
        const bool menuMessage = message == WM_DRAWITEM || message == WM_MEASUREITEM ||
                                 message == WM_INITMENUPOPUP || message == WM_MENUCHAR;
        return menuMessage ? S_OK : E_INVALIDARG;
    }

  private:
    Items folder_;
    std::vector<Items> items_;
};

// Walks a private copy of the format list, so it does not depend on the data object that made it.
// position_ is the index of the next format to return.
class FormatEnumerator final : public com::RefCounted<ole::IEnumFORMATETC> {
  public:
    FormatEnumerator(std::vector<ole::FORMATETC> formats, size_t position)
        : formats_(std::move(formats)), position_(position) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out, {{ole::IID_IEnumFORMATETC, this}});
    }
    HRESULT Next(ULONG count, ole::FORMATETC* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < formats_.size()) out[n++] = formats_[position_++];
        if (fetched) *fetched = n;
        // With two formats and position_ at 1, a request for three copies one, sets fetched to 1
        // and returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // Comparing with what is left avoids the overflow that position_ + count could bring. A
        // skip past the end leaves the position where it was.
        if (count > formats_.size() - position_) return S_FALSE;
        position_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(ole::IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = new FormatEnumerator(formats_, position_);
        return S_OK;
    }

  private:
    std::vector<ole::FORMATETC> formats_;
    size_t position_;
};

// The items of one folder as the shell offers them: the id-list array, and the URL of an Internet shortcut.
// Each GetData hands out a new block that the caller's ReleaseStgMedium frees.
class ItemDataObject final : public com::RefCounted<ole::IDataObject> {
  public:
    ItemDataObject(const Items& folder, const std::vector<Items>& items) {
        idListArray_ = RegisterClipboardFormatW(u"Shell IDList Array");
        urlFormat_ = RegisterClipboardFormatW(u"UniformResourceLocator");
        // CIDA: the count, count + 1 offsets, the folder's absolute list, then each relative list.
        std::vector<std::vector<uint8_t>> lists;
        lists.push_back(bytesOf(folder));
        for (const Items& i : items) lists.push_back(bytesOf(i));
        const auto count = static_cast<UINT>(items.size());
        // The header is the count plus count + 1 offsets. For two items that is 4 * 4 = 16 bytes,
        // so the folder's list starts at 16; if it takes 30 bytes, the first item's list starts at
        // 46.
        size_t at = sizeof(UINT) * (count + 2);
        cida_.resize(at);
        std::memcpy(cida_.data(), &count, sizeof count);
        for (size_t k = 0; k < lists.size(); ++k) {
            const auto offset = static_cast<UINT>(at);
            // Slot 0 holds the count, so the offset of list k goes to slot k + 1. data() is
            // fetched anew in each round because the insert below may move the buffer.
            std::memcpy(cida_.data() + sizeof(UINT) * (k + 1), &offset, sizeof offset);
            cida_.insert(cida_.end(), lists[k].begin(), lists[k].end());
            at += lists[k].size();
        }
        // The URL format exists for a single file that reads as an Internet shortcut. Otherwise
        // url_ stays empty, which find and EnumFormatEtc take to mean that the format is not
        // offered.
        if (items.size() == 1 && items[0].back().kind == detail::Kind::File) {
            std::u16string url;
            if (detail::readInternetShortcutUrl(detail::pathOf(absoluteOf(folder, items[0])), url) == S_OK)
                url_ = detail::toNarrow(url);
        }
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out, {{ole::IID_IDataObject, this}});
    }
    HRESULT GetData(const ole::FORMATETC* format, ole::STGMEDIUM* medium) override {
        if (!medium) return E_POINTER;
        const std::vector<uint8_t>* bytes = nullptr;
        if (HRESULT hr = find(format, bytes); FAILED(hr)) return hr;
        HGLOBAL block = GlobalAlloc(GHND, bytes->size());
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(block), bytes->data(), bytes->size());
        GlobalUnlock(block);
        medium->tymed = ole::TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(const ole::FORMATETC* format, ole::STGMEDIUM*) override {
        return format ? E_NOTIMPL : E_INVALIDARG;
    }
    HRESULT QueryGetData(const ole::FORMATETC* format) override {
        const std::vector<uint8_t>* bytes = nullptr;
        return find(format, bytes);
    }
    HRESULT GetCanonicalFormatEtc(const ole::FORMATETC*, ole::FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return ole::DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(const ole::FORMATETC*, ole::STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, ole::IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (direction != ole::DATADIR_GET) return E_NOTIMPL;
        std::vector<ole::FORMATETC> formats{formatOf(idListArray_)};
        if (!url_.empty()) formats.push_back(formatOf(urlFormat_));
        *out = new FormatEnumerator(std::move(formats), 0);
        return S_OK;
    }
    HRESULT DAdvise(const ole::FORMATETC*, DWORD, ole::IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(ole::IEnumSTATDATA**) override { return ole::OLE_E_ADVISENOTSUPPORTED; }

  private:
    // Serialises a list through encodeList. The size is worked out here, so it must match that
    // encoder's layout: 2 bytes for the end mark, and for each item kNameOffset, the name and its
    // terminator. Names of 5 and 3 bytes give 2 + 2 * kNameOffset + 6 + 4.
    static std::vector<uint8_t> bytesOf(const Items& items) {
        LPITEMIDLIST list = detail::encodeList(items);
        std::vector<uint8_t> bytes;
        if (!list) return bytes;
        const auto* p = reinterpret_cast<const uint8_t*>(list);
        size_t size = 2;
        for (const auto& i : items) size += detail::kNameOffset + i.name.size() + 1;
        bytes.assign(p, p + size);
        com::CoTaskMemFree(list);
        return bytes;
    }
    static ole::FORMATETC formatOf(UINT format) {
        return {static_cast<ole::CLIPFORMAT>(format), nullptr, ole::DVASPECT_CONTENT, -1, ole::TYMED_HGLOBAL};
    }
    // The order of the checks decides which error a caller sees: target device, format, aspect,
    // then medium. bytes may already be set when a later check fails, so use it after S_OK alone.
    HRESULT find(const ole::FORMATETC* format, const std::vector<uint8_t>*& bytes) {
        if (!format) return E_INVALIDARG;
        if (format->ptd) return ole::DV_E_DVTARGETDEVICE;
        if (format->cfFormat == idListArray_)
            bytes = &cida_;
        else if (format->cfFormat == urlFormat_ && !url_.empty())
            bytes = &urlBytes();
        else
            return ole::DV_E_FORMATETC;
        if (format->dwAspect != ole::DVASPECT_CONTENT) return ole::DV_E_FORMATETC;
        if (!(format->tymed & ole::TYMED_HGLOBAL)) return ole::DV_E_TYMED;
        return S_OK;
    }
    // Built on first use with the terminating zero included, so a URL of 20 characters takes 21
    // bytes. A built block has at least that zero, which lets emptiness mean not built yet.
    const std::vector<uint8_t>& urlBytes() {
        if (urlBlock_.empty()) urlBlock_.assign(url_.c_str(), url_.c_str() + url_.size() + 1);
        return urlBlock_;
    }

    UINT idListArray_ = 0, urlFormat_ = 0;
    std::vector<uint8_t> cida_;
    std::string url_;
    std::vector<uint8_t> urlBlock_;
};

// Drops the creator's reference after the query. On success the caller's reference keeps the
// object alive, and on failure the object goes away; releasing first would destroy it before it
// could answer.
template <typename T>
HRESULT hand(T* object, REFIID iid, void** out) {
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

}  // namespace

namespace detail {

HRESULT createContextMenu(const Items& folder, const std::vector<Items>& items, REFIID iid, void** out) {
    return hand(new ContextMenu(folder, items), iid, out);
}

HRESULT createDataObject(const Items& folder, const std::vector<Items>& items, REFIID iid, void** out) {
    return hand(new ItemDataObject(folder, items), iid, out);
}

}  // namespace detail

UINT lastContextMenuMessage() {
    return lastMenuMessage;
}

}  // namespace platform::shell
