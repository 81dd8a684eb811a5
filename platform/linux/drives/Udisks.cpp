// A small client of udisks2 over the system's D-Bus (libdbus, the bus's
// reference library): Filesystem.Mount, Filesystem.Unmount and Drive.Eject
// of the object of a block device, which udisks2 names after the kernel's
// device name (/org/freedesktop/UDisks2/block_devices/sdb1). The desktop
// mounts a medium this way without root, under /media/USER (udisks2 decides
// where, and asks polkit whether the user may).
#include <dbus/dbus.h>

#include <cstdlib>
#include <string>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

constexpr const char* Service = "org.freedesktop.UDisks2";
constexpr int CallMs = 30000; // a mount may wait for a slow medium

DBusConnection* Bus() {
    static DBusConnection* bus = nullptr;
    static bool tried = false;
    if (tried) return bus;
    tried = true;
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (bus != nullptr) dbus_connection_set_exit_on_disconnect(bus, false);
    return bus;
}

}  // namespace

// The object of the device node's kernel name; udisks2 writes every byte
// that is not a letter or digit as _xx.
std::string UdisksObjectOf(const std::string& node) {
    char* resolved = realpath(node.c_str(), nullptr);
    std::string path = resolved != nullptr ? resolved : node;
    std::free(resolved);
    std::string name = path.substr(path.rfind('/') + 1);
    std::string object = "/org/freedesktop/UDisks2/block_devices/";
    const char* hex = "0123456789abcdef";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            object += static_cast<char>(c);
        } else {
            object += '_';
            object += hex[c >> 4];
            object += hex[c & 15];
        }
    }
    return object;
}

namespace {

// Appends an a{sv} of options: each name with a boolean true.
void AppendOptions(DBusMessage* message, bool force) {
    DBusMessageIter args, dict, entry, variant;
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    auto flag = [&](const char* key) {
        dbus_bool_t yes = true;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &yes);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    };
    // A terminal program cannot answer a password dialogue.
    flag("auth.no_user_interaction");
    if (force) flag("force");
    dbus_message_iter_close_container(&args, &dict);
}

// Calls the method; the reply (to be unreferenced) or nullptr with the
// service's message in `trouble`.
DBusMessage* Call(DBusMessage* message, std::string& trouble) {
    DBusConnection* bus = Bus();
    if (bus == nullptr || message == nullptr) {
        if (message != nullptr) dbus_message_unref(message);
        trouble = "no system bus";
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, CallMs, &error);
    dbus_message_unref(message);
    if (reply == nullptr) trouble = error.message != nullptr ? error.message : "no answer";
    dbus_error_free(&error);
    return reply;
}

DBusMessage* Method(const std::string& object, const char* interface, const char* method) {
    return dbus_message_new_method_call(Service, object.c_str(), interface, method);
}

// The object path of the drive that holds the block device ("" for none).
std::string DriveOf(const std::string& node) {
    DBusMessage* get = Method(UdisksObjectOf(node), "org.freedesktop.DBus.Properties", "Get");
    const char* interface = "org.freedesktop.UDisks2.Block";
    const char* property = "Drive";
    if (get == nullptr) return "";
    dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    std::string trouble, drive;
    DBusMessage* reply = Call(get, trouble);
    if (reply == nullptr) return "";
    DBusMessageIter args, variant;
    if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_OBJECT_PATH) {
            const char* path = nullptr;
            dbus_message_iter_get_basic(&variant, &path);
            if (path != nullptr && std::string(path) != "/") drive = path;
        }
    }
    dbus_message_unref(reply);
    return drive;
}

}  // namespace

bool UdisksRunning() {
    DBusConnection* bus = Bus();
    if (bus == nullptr) return false;
    DBusError error;
    dbus_error_init(&error);
    bool running = dbus_bus_name_has_owner(bus, Service, &error);
    dbus_error_free(&error);
    return running;
}

UdisksOutcome UdisksMount(const std::string& node) {
    UdisksOutcome outcome;
    DBusMessage* mount = Method(UdisksObjectOf(node), "org.freedesktop.UDisks2.Filesystem", "Mount");
    if (mount != nullptr) AppendOptions(mount, false);
    DBusMessage* reply = Call(mount, outcome.Trouble);
    if (reply == nullptr) {
        outcome.Trouble = UdisksReason(outcome.Trouble, node);
        return outcome;
    }
    const char* path = nullptr;
    DBusError error;
    dbus_error_init(&error);
    if (dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &path, DBUS_TYPE_INVALID) && path != nullptr) {
        outcome.Mounted = true;
        outcome.Root = path;
    } else {
        outcome.Trouble = "udisks2 gave no mount point";
    }
    dbus_error_free(&error);
    dbus_message_unref(reply);
    return outcome;
}

bool UdisksUnmount(const std::string& node, bool force, std::string* why) {
    DBusMessage* unmount = Method(UdisksObjectOf(node), "org.freedesktop.UDisks2.Filesystem", "Unmount");
    if (unmount != nullptr) AppendOptions(unmount, force);
    std::string trouble;
    DBusMessage* reply = Call(unmount, trouble);
    if (reply == nullptr) {
        if (why != nullptr) *why = UdisksReason(trouble, node);
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

std::string UdisksReason(const std::string& message, const std::string& node) {
    // "Error mounting /dev/sdb1 at /media/me/STICK: REASON",
    // "Error unmounting /dev/sdb1: REASON": the device and the folder are
    // said by the line the reason goes into.
    for (const char* lead : {"Error mounting ", "Error unmounting "}) {
        std::string start = std::string(lead) + node;
        if (message.compare(0, start.size(), start) != 0) continue;
        size_t cut = message.find(": ", start.size());
        if (cut != std::string::npos && cut + 2 < message.size()) return message.substr(cut + 2);
    }
    return message;
}

bool UdisksEject(const std::string& node) {
    std::string drive = DriveOf(node);
    if (drive.empty()) return false;
    DBusMessage* eject = Method(drive, "org.freedesktop.UDisks2.Drive", "Eject");
    if (eject != nullptr) AppendOptions(eject, false);
    std::string trouble;
    DBusMessage* reply = Call(eject, trouble);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}

}  // namespace host
