/*
 * Answers questions about users, groups and file rights from the text of the passwd and group
 * files and from the process's own ids. load must run first: it fills the views and ids that the
 * other methods read. Lookups by name or id scan the text line by line through for_each_account,
 * and the names they return are views into that text, not copies. viewer_may builds on these
 * lookups when the view given is that of the user behind sudo.
 */
#include "doctor/gather.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "common/decimal.hpp"
#include "common/text.hpp"

namespace {

constexpr std::size_t account_file_limit = 1 << 20;

// The fields of one line of /etc/passwd or /etc/group that are read: the
// name, the id, the primary group (passwd) or the members (group).
struct AccountLine {
    std::string_view name;
    // Empty when the field is not a number; it then compares unequal to every id looked for.
    std::optional<std::uint32_t> id;
    std::string_view fourth;
};

// Calls visit for each line until it returns true. The group line "audio:x:29:ann,bob" gives name
// "audio", id 29 and fourth "ann,bob"; fields beyond the fourth are ignored, and missing ones are
// empty.
template <class Visit>
void for_each_account(std::string_view file, Visit visit) {
    while (!file.empty()) {
        std::string_view line = take_until(file, '\n');
        std::string_view fields[4];
        for (std::string_view& field : fields) field = take_until(line, ':');
        const auto id = parse_unsigned_decimal<std::uint32_t>(fields[2]);
        if (visit(AccountLine{fields[0], id ? std::optional(*id) : std::nullopt, fields[3]})) return;
    }
}

std::optional<std::string_view> name_of_id(std::string_view file, std::uint32_t id) {
    std::optional<std::string_view> found;
    for_each_account(file, [&](const AccountLine& line) {
        if (!line.name.empty() && line.id == id) found = line.name;
        return found.has_value();
    });
    return found;
}

}  // namespace

void Accounts::load(Memory& memory, const char* passwd_path, const char* group_path) {
    passwd_ = read_small_file(memory, passwd_path, account_file_limit).value_or(std::string_view());
    group_ = read_small_file(memory, group_path, account_file_limit).value_or(std::string_view());
    uid_ = ::geteuid();
    gid_ = ::getegid();
    // A size of 0 asks only for the number of groups, which sizes the array for the second call.
    const int count = ::getgroups(0, nullptr);
    gid_t* list = count > 0 ? memory.make_array<gid_t>(static_cast<std::size_t>(count)) : nullptr;
    const int filled = list != nullptr ? ::getgroups(count, list) : 0;
    groups_ = std::span<const gid_t>(list, filled > 0 ? static_cast<std::size_t>(filled) : 0);
    const char* sudo_uid = std::getenv("SUDO_UID");
    if (uid_ == 0 && sudo_uid != nullptr) {
        const auto user = parse_unsigned_decimal<std::uint32_t>(sudo_uid);
        // SUDO_UID counts only for effective uid 0, and a value of 0 leaves the view as the
        // process's own.
        if (user && *user != 0) sudo_user_ = *user;
    }
}

std::optional<std::string_view> Accounts::user_name(uid_t uid) const { return name_of_id(passwd_, uid); }
std::optional<std::string_view> Accounts::group_name(gid_t gid) const { return name_of_id(group_, gid); }

std::optional<gid_t> Accounts::group_id(std::string_view name) const {
    std::optional<gid_t> found;
    for_each_account(group_, [&](const AccountLine& line) {
        if (line.name != name || !line.id) return false;
        found = *line.id;
        return true;
    });
    return found;
}

bool Accounts::lists_member(gid_t group, uid_t user) const {
    const std::optional<std::string_view> name = user_name(user);
    bool listed = false;
    for_each_account(passwd_, [&](const AccountLine& line) {
        // In passwd the fourth field is the primary group's id; the user's first line decides, and
        // a match makes the member search below unnecessary.
        const Result<std::uint32_t> primary = parse_unsigned_decimal<std::uint32_t>(line.fourth);
        listed = line.id == user && primary && *primary == group;
        return line.id == user;
    });
    for_each_account(group_, [&](const AccountLine& line) {
        if (line.id != group) return false;
        std::string_view members = line.fourth;
        while (!members.empty() && name && !listed) listed = take_until(members, ',') == *name;
        return true;
    });
    return listed;
}

bool Accounts::in_group(gid_t gid) const {
    // Checked apart from the list, since getgroups need not include the effective group.
    if (gid == gid_) return true;
    for (const gid_t member : groups_) {
        if (member == gid) return true;
    }
    return false;
}

bool Accounts::viewer_may(const FileFacts& file, int rights) const {
    if (!file.exists) return false;
    if (!sudo_user_) return file.accessible;
    const uid_t user = *sudo_user_;
    if (file.acl_users != nullptr) {
        for (const uid_t named : *file.acl_users) {
            if (named == user) return true;
        }
    }
    // The owner's bits for the owner, the group's for a member, the rest's.
    const mode_t mode = file.status.st_mode;
    // Only one class of bits applies, the first that matches. With mode 0460 the owner gets 4, so
    // a wish to write (2) is refused although the group's 6 would allow it.
    const int shift = file.status.st_uid == user ? 6 : lists_member(file.status.st_gid, user) ? 3 : 0;
    const int granted = static_cast<int>(mode >> shift) & 7;
    const int wanted = ((rights & R_OK) ? 4 : 0) | ((rights & W_OK) ? 2 : 0);
    return (granted & wanted) == wanted;
}
