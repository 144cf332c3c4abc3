/*
 * Answers questions about users and groups by scanning two account files again each time, with no
 * table built. load comes first: it keeps both texts and the process's ids, and until then the
 * files count as empty. for_each_account cuts a text into lines and fields, and the lookups differ
 * in which field they match and when they stop. Names handed out are views into the loaded text,
 * so they last only as long as it does.
 */
#include "doctor/accounts.hpp"

#include <grp.h>
#include <unistd.h>

#include <cstdint>

#include "common/decimal.hpp"
#include "common/os_error.hpp"
#include "common/text.hpp"
#include "doctor/file_facts.hpp"
#include "doctor/text_builder.hpp"

namespace {

constexpr std::size_t account_file_limit = 1 << 20;

// The fields of one line of a colon-separated account file.
struct AccountLine {
    std::string_view name;
    std::string_view id;
    std::string_view members;  // /etc/group's fourth field
};

// Calls visit for each line until it returns true. Fields a short line lacks come out empty, as
// take_until on an empty rest gives an empty piece. "video:x:44:ann,bob" gives name "video", id
// "44" and members "ann,bob".
template <class Visit>
void for_each_account(std::string_view file, Visit visit) {
    while (!file.empty()) {
        std::string_view line = take_until(file, '\n');
        std::string_view fields[4];
        for (std::string_view& field : fields) field = take_until(line, ':');
        if (visit(AccountLine{fields[0], fields[2], fields[3]})) return;
    }
}

std::optional<std::string_view> name_of_id(std::string_view file, std::uint32_t id) {
    std::optional<std::string_view> found;
    for_each_account(file, [&](const AccountLine& line) {
        const auto number = parse_unsigned_decimal<std::uint32_t>(line.id);
        // Lines with no name or an id that is not a number are passed over; of several with the
        // same id, the first wins.
        if (!line.name.empty() && number && *number == id) found = line.name;
        return found.has_value();
    });
    return found;
}

std::string_view read_account_file(Arena& arena, const char* path) {
    const auto content = read_small_file(arena, path, account_file_limit);
    // A failed read and a null result both become empty text, so load goes on and lookups find
    // nothing.
    return content && *content ? **content : std::string_view();
}

}  // namespace

Result<void> Accounts::load(Arena& arena, const char* passwd_path, const char* group_path) {
    passwd_ = read_account_file(arena, passwd_path);
    group_ = read_account_file(arena, group_path);
    uid_ = ::geteuid();
    gid_ = ::getegid();
    // With size 0, getgroups only reports how many groups there are.
    const int count = TRY(repeat_interrupted(OsOperation::generic, [] { return ::getgroups(0, nullptr); }));
    gid_t* list = TRY(arena.allocate_array<gid_t>(static_cast<std::size_t>(count) + 1));
    const int filled = TRY(repeat_interrupted(OsOperation::generic, [&] { return ::getgroups(count, list); }));
    // The second call's count sets the span, as it may be lower than the first.
    groups_ = std::span<const gid_t>(list, static_cast<std::size_t>(filled));
    return {};
}

std::optional<std::string_view> Accounts::user_name(uid_t uid) const { return name_of_id(passwd_, uid); }
std::optional<std::string_view> Accounts::group_name(gid_t gid) const { return name_of_id(group_, gid); }

std::optional<gid_t> Accounts::group_id(std::string_view name) const {
    std::optional<gid_t> found;
    for_each_account(group_, [&](const AccountLine& line) {
        // The first line with this name ends the search, even when its id does not parse; the
        // result is then empty.
        if (line.name != name) return false;
        if (const auto number = parse_unsigned_decimal<std::uint32_t>(line.id)) found = static_cast<gid_t>(*number);
        return true;
    });
    return found;
}

bool Accounts::lists_member(std::string_view group, std::string_view user) const {
    bool listed = false;
    for_each_account(group_, [&](const AccountLine& line) {
        if (line.name != group) return false;
        std::string_view members = line.members;
        while (!members.empty() && !listed) {
            const std::size_t comma = members.find(',');
            // Compares whole entries, so "ann" does not match "joann". A user's primary group,
            // named in the passwd file, does not count here.
            listed = members.substr(0, comma) == user;
            members = comma == std::string_view::npos ? std::string_view() : members.substr(comma + 1);
        }
        return true;
    });
    return listed;
}

bool Accounts::in_group(gid_t gid) const {
    // Checked apart from the list, as getgroups need not include the effective group.
    if (gid == gid_) return true;
    for (const gid_t member : groups_) {
        if (member == gid) return true;
    }
    return false;
}

Result<std::string_view> describe_user(Arena& arena, const Accounts& accounts, uid_t uid) {
    if (const auto name = accounts.user_name(uid)) return *name;
    TextBuilder text(arena);
    return text.add("uid ").add_number(uid).finish();
}

Result<std::string_view> describe_group(Arena& arena, const Accounts& accounts, gid_t gid) {
    if (const auto name = accounts.group_name(gid)) return *name;
    TextBuilder text(arena);
    return text.add("gid ").add_number(gid).finish();
}
