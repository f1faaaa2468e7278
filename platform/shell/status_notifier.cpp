// The notification area on the session bus: one StatusNotifierItem per icon.
#include "platform/shell/status_notifier.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/gdi/surface.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"

namespace platform::shell::sni {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kProps = "org.freedesktop.DBus.Properties";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// An icon's picture as the protocol carries it: ARGB32 in network byte order.
struct Pixmap {
    int width = 0, height = 0;
    std::vector<uint8_t> argb;
};

// A null icon, or pixels that do not match the surface's dimensions, gives an empty Pixmap, which
// AppendProperty() sends as an empty list of pictures.
Pixmap PixmapOf(HICON icon) {
    Pixmap p;
    const gdi::Surface* surface = icon ? user::iconSurface(icon) : nullptr;
    std::vector<uint32_t> pixels = icon ? user::iconPixels(icon) : std::vector<uint32_t>();
    if (!surface || pixels.size() != static_cast<size_t>(surface->width()) * surface->height()) return p;
    p.width = surface->width();
    p.height = surface->height();
    p.argb.reserve(pixels.size() * 4);
    // Shifting from the top byte down gives network order on any host: 0x80FF0010 is stored as 80
    // FF 00 10.
    for (uint32_t px : pixels)
        for (int shift = 24; shift >= 0; shift -= 8) p.argb.push_back(static_cast<uint8_t>(px >> shift));
    return p;
}

// One icon with a bus connection of its own. Every item is exported at the same fixed paths, so
// the connection and its bus name tell them apart. libdbus holds the address as handler data, so
// an item must not move while its connection is served.
struct Item {
    NotifyIcon icon;
    std::string service;
    DBusConnection* conn = nullptr;
    Pixmap pixmap;
};

// State shared by the callers' threads and the pump threads. `lock` guards the items, the menu and
// its revision; `stop` is atomic because the pumps read it without the lock.
struct Bus {
    std::mutex lock;
    bool tried = false;
    bool watcher = false;
    std::vector<Item*> items;
    // A single menu serves all items, so each of them answers GetLayout with the same content.
    std::vector<MenuItem> menu;
    HWND menuOwner = nullptr;
    // Goes up whenever `menu` changes, which lets the desktop tell a stale layout from the current
    // one.
    unsigned revision = 1;
    std::atomic<bool> stop{false};
    std::vector<std::thread> pumps;

    // The pumps must be joined before anything is released, since they use the connections and,
    // through Handle(), the items. Each pump looks at `stop` at least about every 50 ms when idle.
    // A private connection has to be closed before its last reference is dropped.
    ~Bus() {
        stop = true;
        for (auto& t : pumps) t.join();
        for (Item* item : items) {
            dbus_connection_close(item->conn);
            dbus_connection_unref(item->conn);
            delete item;
        }
    }
};

Bus& bus() {
    static Bus b;
    return b;
}

std::string Label(const std::u16string& text) {
    std::string out;
    // The `&` that marks an access key becomes the `_` that dbusmenu uses, so "&Open" turns into
    // "_Open". Working byte by byte is enough, as no byte of a multi-byte UTF-8 character equals
    // `&`.
    for (char c : base::toUtf8(text)) out.push_back(c == '&' ? '_' : c);
    return out;
}

void Append(DBusMessageIter* it, const char* s) {
    // libdbus takes the address of the value, which for a string means the address of the pointer.
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
}

void AppendVariantString(DBusMessageIter* it, const char* s) {
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &v);
    Append(&v, s);
    dbus_message_iter_close_container(it, &v);
}

void AppendEntryString(DBusMessageIter* dict, const char* key, const char* value) {
    DBusMessageIter e;
    // An entry holds exactly one key and one value, and the signature is null because libdbus
    // takes none for entries and structs. Containers are closed in the reverse of the order they
    // were opened.
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    Append(&e, key);
    AppendVariantString(&e, value);
    dbus_message_iter_close_container(dict, &e);
}

// One property of the item as a variant; false when there is no such property.
bool AppendProperty(DBusMessageIter* it, const std::string& name, const Item& item) {
    // The tip feeds both Title and ToolTip, which is why modify() announces both.
    const std::string tip = base::toUtf8(item.icon.tip);
    DBusMessageIter v;
    if (name == "Category" || name == "Id" || name == "Title" || name == "Status" || name == "IconName") {
        std::string value = name == "Category" ? "Hardware"
                            : name == "Id"     ? "Dockel"
                            : name == "Title"  ? tip
                            : name == "Status" ? "Active"
                                               : "camera-web";
        AppendVariantString(it, value.c_str());
        return true;
    }
    if (name == "Menu") {
        // The value has the object path type, not a string, so it cannot share the branch above.
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "o", &v);
        const char* path = kMenuPath;
        dbus_message_iter_append_basic(&v, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_close_container(it, &v);
        return true;
    }
    if (name == "ItemIsMenu") {
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "b", &v);
        // libdbus reads a 32-bit boolean through this pointer, so a C++ `bool` would be too small.
        dbus_bool_t no = FALSE;
        dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &no);
        dbus_message_iter_close_container(it, &v);
        return true;
    }
    if (name == "IconPixmap") {
        DBusMessageIter a, one, bytes;
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a(iiay)", &v);
        dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "(iiay)", &a);
        // Without pixels the array is still opened and closed, so the reply keeps its declared
        // type with no pictures in it. A 16 by 16 icon carries 16 * 16 * 4 = 1024 bytes.
        if (!item.pixmap.argb.empty()) {
            dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &one);
            dbus_int32_t w = item.pixmap.width, h = item.pixmap.height;
            dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &w);
            dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &h);
            dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "y", &bytes);
            const uint8_t* data = item.pixmap.argb.data();
            dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                                 static_cast<int>(item.pixmap.argb.size()));
            dbus_message_iter_close_container(&one, &bytes);
            dbus_message_iter_close_container(&a, &one);
        }
        dbus_message_iter_close_container(&v, &a);
        dbus_message_iter_close_container(it, &v);
        return true;
    }
    if (name == "ToolTip") {
        DBusMessageIter s, a;
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "(sa(iiay)ss)", &v);
        dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &s);
        // The four members are icon name, pictures, title and text. The tip goes in as the title,
        // and the others stay empty.
        Append(&s, "");
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "(iiay)", &a);
        dbus_message_iter_close_container(&s, &a);
        Append(&s, tip.c_str());
        Append(&s, "");
        dbus_message_iter_close_container(&v, &s);
        dbus_message_iter_close_container(it, &v);
        return true;
    }
    return false;
}

// Each name here needs a branch in AppendProperty(): GetAll ignores its result, and a missing
// branch would leave a dictionary entry with a key but no value.
constexpr const char* kPropertyNames[] = {"Category",   "Id",   "Title",      "Status", "IconName",
                                          "IconPixmap", "Menu", "ItemIsMenu", "ToolTip"};

// (ia{sv}av) of one menu node.
void AppendNode(DBusMessageIter* it, int id, const MenuItem* item, const std::vector<MenuItem>* children) {
    // Called with children and no item for the root, and with an item and no children for each
    // entry, so the recursion stops one level down.
    DBusMessageIter s, props, kids;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &id);
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "{sv}", &props);
    if (children) AppendEntryString(&props, "children-display", "submenu");
    if (item && item->command == 0) AppendEntryString(&props, "type", "separator");
    if (item && item->command != 0) AppendEntryString(&props, "label", Label(item->text).c_str());
    dbus_message_iter_close_container(&s, &props);
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "v", &kids);
    if (children) {
        // Ids must differ within a layout and 0 is the root, so separators count down from -1.
        // Commands 10, 0, 11, 0 get the ids 10, -1, 11, -2.
        int separator = -1;
        for (const MenuItem& child : *children) {
            DBusMessageIter v;
            dbus_message_iter_open_container(&kids, DBUS_TYPE_VARIANT, "(ia{sv}av)", &v);
            AppendNode(&v, child.command ? static_cast<int>(child.command) : separator--, &child, nullptr);
            dbus_message_iter_close_container(&kids, &v);
        }
    }
    dbus_message_iter_close_container(&s, &kids);
    dbus_message_iter_close_container(it, &s);
}

void Post(HWND window, UINT msg, WPARAM w, LPARAM l) {
    // remove() leaves a null window behind, so a late request for a removed icon is dropped here.
    if (window && msg) user::PostMessageW(window, msg, w, l);
}

// Runs on the item's pump thread, inside the dispatch call. Both object paths lead here with the
// same item, and the path decides which interface is answered.
DBusHandlerResult Handle(DBusConnection* conn, DBusMessage* msg, void* data) {
    auto* item = static_cast<Item*>(data);
    Bus& b = bus();
    DBusMessage* reply = nullptr;
    const char* path = dbus_message_get_path(msg);
    const bool menuPath = path && std::string(path) == kMenuPath;
    // Held while the reply is built, so that it shows one consistent state, and released before
    // sending. The early return for unknown messages releases it through the destructor.
    std::unique_lock guard(b.lock);
    if (!menuPath && dbus_message_is_method_call(msg, kItemIface, "Activate")) {
        // The callback message carries the icon's id in WPARAM and the mouse message in LPARAM;
        // activation is reported as a double click of the left button.
        Post(item->icon.window, item->icon.callbackMessage, item->icon.id, user::WM_LBUTTONDBLCLK);
        reply = dbus_message_new_method_return(msg);
    } else if (!menuPath && dbus_message_is_method_call(msg, kItemIface, "ContextMenu")) {
        Post(item->icon.window, item->icon.callbackMessage, item->icon.id, user::WM_RBUTTONDOWN);
        reply = dbus_message_new_method_return(msg);
    } else if (!menuPath && (dbus_message_is_method_call(msg, kItemIface, "SecondaryActivate") ||
                             dbus_message_is_method_call(msg, kItemIface, "Scroll"))) {
        // Acknowledged without any effect, so the desktop gets a normal reply.
        reply = dbus_message_new_method_return(msg);
    } else if (!menuPath && dbus_message_is_method_call(msg, kProps, "Get")) {
        const char *iface = nullptr, *name = nullptr;
        // If the arguments do not parse, `reply` stays null and the common end of the function
        // answers with an error. Both strings belong to `msg` and must not be freed.
        if (dbus_message_get_args(msg, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_INVALID)) {
            reply = dbus_message_new_method_return(msg);
            DBusMessageIter it;
            dbus_message_iter_init_append(reply, &it);
            if (!AppendProperty(&it, name, *item)) {
                // The empty reply already exists at this point, so it has to be released before
                // the error takes its place.
                dbus_message_unref(reply);
                reply = dbus_message_new_error(msg, DBUS_ERROR_UNKNOWN_PROPERTY, name);
            }
        }
    } else if (!menuPath && dbus_message_is_method_call(msg, kProps, "GetAll")) {
        reply = dbus_message_new_method_return(msg);
        DBusMessageIter it, dict, e;
        dbus_message_iter_init_append(reply, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        for (const char* name : kPropertyNames) {
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
            Append(&e, name);
            AppendProperty(&e, name, *item);
            dbus_message_iter_close_container(&dict, &e);
        }
        dbus_message_iter_close_container(&it, &dict);
    } else if (menuPath && dbus_message_is_method_call(msg, kMenuIface, "GetLayout")) {
        reply = dbus_message_new_method_return(msg);
        DBusMessageIter it;
        dbus_message_iter_init_append(reply, &it);
        // Read under the same lock as the menu, so the number always belongs to the layout sent
        // with it.
        dbus_uint32_t revision = b.revision;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &revision);
        AppendNode(&it, 0, nullptr, &b.menu);
    } else if (menuPath && dbus_message_is_method_call(msg, kMenuIface, "Event")) {
        DBusMessageIter it;
        dbus_int32_t id = 0;
        const char* event = nullptr;
        // The id and the event name are read one by one with type checks; a mismatch leaves
        // `event` null, and the message then counts as no click.
        if (dbus_message_iter_init(msg, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32) {
            dbus_message_iter_get_basic(&it, &id);
            if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING)
                dbus_message_iter_get_basic(&it, &event);
        }
        bool known = false;
        // Only ids in the current menu are accepted. The `id > 0` test rules out the root and the
        // separators before the cast to unsigned.
        for (const MenuItem& m : b.menu) known = known || (id > 0 && m.command == static_cast<UINT>(id));
        if (known && event && std::string(event) == "clicked") {
            HWND owner = b.menuOwner;
            // Emptying the menu makes it good for one choice: a second click finds no matching id
            // and posts nothing until showMenu() fills it again.
            b.menu.clear();
            ++b.revision;
            Post(owner, user::WM_COMMAND, static_cast<WPARAM>(id), 0);
        }
        reply = dbus_message_new_method_return(msg);
    } else if (menuPath && dbus_message_is_method_call(msg, kMenuIface, "AboutToShow")) {
        reply = dbus_message_new_method_return(msg);
        // False says that the layout need not be fetched again before showing; showMenu()
        // announces changes itself.
        dbus_bool_t no = FALSE;
        dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &no, DBUS_TYPE_INVALID);
    } else {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    guard.unlock();
    if (!reply) reply = dbus_message_new_error(msg, DBUS_ERROR_INVALID_ARGS, "bad arguments");
    // This only queues the reply, and the pump's next pass writes out what is left. libdbus takes
    // its own reference, so ours is dropped right after.
    dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

DBusConnection* Connect() {
    // Without the address libdbus might try to find or start a bus by itself, so the absence is
    // treated as having no bus.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    // A private connection is not shared with other users of libdbus in the process, so it can be
    // closed here.
    DBusConnection* conn = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    // By default libdbus ends the process when a bus connection obtained this way is lost.
    if (conn) dbus_connection_set_exit_on_disconnect(conn, FALSE);
    return conn;
}

void Emit(DBusConnection* conn, const char* path, const char* iface, const char* name) {
    DBusMessage* signal = dbus_message_new_signal(path, iface, name);
    if (!signal) return;
    dbus_connection_send(conn, signal, nullptr);
    // Writes the signal out at once instead of leaving it for the pump's next pass.
    dbus_connection_flush(conn);
    dbus_message_unref(signal);
}

}  // namespace

bool available() {
    Bus& b = bus();
    std::lock_guard guard(b.lock);
    if (!b.tried) {
        // Set before the attempt, so the probe runs once and its answer is kept, whether or not a
        // bus was reached.
        b.tried = true;
        // Must come before the connections are used from several threads, as the pumps and the
        // callers of modify() do.
        dbus_threads_init_default();
        if (DBusConnection* conn = Connect()) {
            b.watcher = dbus_bus_name_has_owner(conn, kWatcher, nullptr);
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
        }
    }
    return b.watcher;
}

bool add(const NotifyIcon& icon) {
    DBusConnection* conn = Connect();
    if (!conn) return false;
    // Process id and icon id make up the bus name: process 4321 and icon 1 give
    // "org.kde.StatusNotifierItem-4321-1".
    auto* item = new Item{
        icon, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(icon.id), conn,
        PixmapOf(icon.icon)};
    static const DBusObjectPathVTable vtable = {nullptr, &Handle, nullptr, nullptr, nullptr, nullptr};
    // The name and both paths must be in place before the watcher is told, because the desktop may
    // query the item from then on. With DO_NOT_QUEUE, a name that is already taken fails at once
    // instead of waiting for its owner.
    bool ok = dbus_bus_request_name(conn, item->service.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
              dbus_connection_register_object_path(conn, kItemPath, &vtable, item) &&
              dbus_connection_register_object_path(conn, kMenuPath, &vtable, item);
    if (ok) {
        DBusMessage* call = dbus_message_new_method_call(kWatcher, "/StatusNotifierWatcher", kWatcher,
                                                         "RegisterStatusNotifierItem");
        const char* service = item->service.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
        // Blocks the caller for up to five seconds; an error or a timeout gives a null answer and
        // so a failed add().
        DBusMessage* answer = dbus_connection_send_with_reply_and_block(conn, call, 5000, nullptr);
        dbus_message_unref(call);
        ok = answer && dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (answer) dbus_message_unref(answer);
    }
    if (!ok) {
        // The item is not in the list yet and has no pump, so it can be released here directly.
        // Closing the connection also gives up the bus name.
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
        delete item;
        return false;
    }
    Bus& b = bus();
    std::lock_guard guard(b.lock);
    // From here on Bus owns the item and its connection, and frees them at exit.
    b.items.push_back(item);
    b.pumps.emplace_back([conn] {
        // Each call waits up to 50 ms for traffic and so bounds how long shutdown waits. It
        // returns false once the connection is lost, which ends the thread.
        while (!bus().stop && dbus_connection_read_write_dispatch(conn, 50)) {
        }
    });
    return true;
}

bool modify(const NotifyIcon& icon) {
    Bus& b = bus();
    std::lock_guard guard(b.lock);
    for (Item* item : b.items)
        if (item->icon.window == icon.window && item->icon.id == icon.id) {
            // The comparison has to come before the stored icon is overwritten below. The picture
            // is converted again only when the handle differs.
            if (icon.icon != item->icon.icon) {
                item->pixmap = PixmapOf(icon.icon);
                Emit(item->conn, kItemPath, kItemIface, "NewIcon");
            }
            item->icon = icon;
            // The signals carry no values; the desktop asks for the properties again, and Handle()
            // waits for the lock until the new data is stored.
            Emit(item->conn, kItemPath, kItemIface, "NewToolTip");
            Emit(item->conn, kItemPath, kItemIface, "NewTitle");
            return true;
        }
    return false;
}

void remove(HWND window, UINT id) {
    Bus& b = bus();
    std::lock_guard guard(b.lock);
    for (Item* item : b.items)
        if (item->icon.window == window && item->icon.id == id && item->icon.window) {
            // Giving up the name tells the watcher the item is gone; the connection lives on with
            // the process so that its pump thread keeps a valid handle.
            dbus_bus_release_name(item->conn, item->service.c_str(), nullptr);
            dbus_connection_flush(item->conn);
            // The null window marks the item as removed while it stays in the list: showMenu()
            // skips it and Post() sends nothing for it.
            item->icon.window = nullptr;
        }
}

void showMenu(const std::vector<MenuItem>& items, HWND owner) {
    Bus& b = bus();
    std::lock_guard guard(b.lock);
    // Content, owner and revision change together under the lock, so a GetLayout prompted by the
    // signal below sees all three updated.
    b.menu = items;
    b.menuOwner = owner;
    ++b.revision;
    for (Item* item : b.items) {
        if (!item->icon.window) continue;
        DBusMessage* signal = dbus_message_new_signal(kMenuPath, kMenuIface, "LayoutUpdated");
        dbus_uint32_t revision = b.revision;
        // Parent 0 is the root, so the signal declares the whole menu changed.
        dbus_int32_t parent = 0;
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &revision, DBUS_TYPE_INT32, &parent,
                                 DBUS_TYPE_INVALID);
        dbus_connection_send(item->conn, signal, nullptr);
        dbus_connection_flush(item->conn);
        dbus_message_unref(signal);
    }
}

}  // namespace platform::shell::sni
