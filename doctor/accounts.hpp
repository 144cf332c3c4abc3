// Users and groups by name, from /etc/passwd and /etc/group read as text
// (a static program has no name service switch to ask), and the ids this
// process runs with. Names that only a network directory knows show as
// numbers.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

class Accounts {
public:
    // Reads both files (each at most 1 MiB; one that cannot be read counts
    // as empty) and the process's ids.
    Result<void> load(Arena& arena, const char* passwd_path = "/etc/passwd", const char* group_path = "/etc/group");

    std::optional<std::string_view> user_name(uid_t uid) const;
    std::optional<std::string_view> group_name(gid_t gid) const;
    std::optional<gid_t> group_id(std::string_view name) const;
    // Whether /etc/group lists the user among the group's members (which a
    // session only takes on at its next login).
    bool lists_member(std::string_view group, std::string_view user) const;

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    std::span<const gid_t> groups() const { return groups_; }
    bool in_group(gid_t gid) const;

private:
    std::string_view passwd_;
    std::string_view group_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::span<const gid_t> groups_;
};

// A user's name, or the number when no name is known.
Result<std::string_view> describe_user(Arena& arena, const Accounts& accounts, uid_t uid);
Result<std::string_view> describe_group(Arena& arena, const Accounts& accounts, gid_t gid);
