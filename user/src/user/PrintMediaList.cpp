/*
 * Keeps one process-wide list of print media, made of the built-in entries and the user's own
 * print profiles. The first call to print_media_list() fills it with the built-in entries;
 * sync_print_media_list() later refills it and adds the profiles it finds in the user's print
 * storage. Callers share one vector by reference, so a sync changes what they all see.
 */
#include "vorlance/user/PrintMediaList.h"

#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/user/User.h"
#include "vorlance/user/profile/LocalPath.h"

namespace vorlance::print {
namespace {

// The third names an outside maker's paper, as its caption says.
const PrintMediaItem builtin_media[] = {
    {"linear", "Linear", "", 0, true, false, true, false, true},
    {"cineon:film-log", "Cineon Film Log", "", 0, true, true, false, true, true},
    {"kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", "", 0, true, false, false, false, true},
};

}  // namespace

std::vector<PrintMediaItem>& print_media_list() {
    static std::vector<PrintMediaItem> list = [] {
        std::vector<PrintMediaItem> made;
        fill_print_media_list(made);
        return made;
    }();
    return list;
}

void fill_print_media_list(std::vector<PrintMediaItem>& list) {
    list.clear();
    // The loop variable is a copy, so the hash and the full path can be set without touching the
    // constant table.
    for (PrintMediaItem item : builtin_media) {
        item.id_hash = fnv1a64(item.id);
        if (item.is_builtin || item.file_path.empty()) {
            list.push_back(item);
            continue;
        }
        item.file_path = installation_path() + path_separator + "Contents" + path_separator + "Resources" +
                         path_separator + "mlut" + path_separator + item.file_path;
        // A non-zero result means the access check failed, and the entry is then left out of the
        // list.
        if (!check_file_access(item.file_path, 4)) list.push_back(item);
    }
}

void add_print_media_item(std::vector<PrintMediaItem>& list, const common::profile::ProfileInfo& record) {
    if (!is_container_relative_path(record.local_path)) {
        log_message(true, " **** print media list: profile %s has no path inside the container", record.id.c_str());
        return;
    }
    const PrintMediaItem item{
        record.id, record.caption, record.local_path, fnv1a64(record.id), false, true, false, false, true};
    // New entries go in just before the last one, so both ends of the built-in list keep their
    // places: a, b, c plus x gives a, b, x, c, and then y gives a, b, x, y, c.
    list.insert(list.empty() ? list.end() : list.end() - 1, item);
}

void sync_print_media_list(platform::User& user) {
    auto* storage = user.print_storage();
    const std::vector<std::string> ids = storage ? storage->list(-1) : std::vector<std::string>();
    if (ids.empty()) return;
    std::vector<PrintMediaItem>& list = print_media_list();
    fill_print_media_list(list);
    for (const std::string& id : ids) {
        // A record that can't be fetched is skipped, and the rest are still added.
        if (const auto record = storage->get_locked(id, -1)) add_print_media_item(list, *record);
    }
}

}  // namespace vorlance::print
