// Users and groups by name, from /etc/passwd and /etc/group read as text
// (a static program has no name service switch to ask), the ids this
// process runs with, and whose view the doctor gives: its own, or under
// sudo (SUDO_UID) the user's who ran sudo.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string_view>

#include "doctor/facts.hpp"
#include "doctor/memory.hpp"

class Accounts {
public:
    // Reads both files (each at most 1 MiB; one that cannot be read counts
    // as empty), the process's ids and SUDO_UID.
    void load(Memory& memory, const char* passwd_path = "/etc/passwd", const char* group_path = "/etc/group");

    std::optional<std::string_view> user_name(uid_t uid) const;
    std::optional<std::string_view> group_name(gid_t gid) const;
    std::optional<gid_t> group_id(std::string_view name) const;
    // Whether /etc/group lists the user among the group's members (which a
    // session only takes on at its next login) or as its primary group.
    bool lists_member(gid_t group, uid_t user) const;

    uid_t uid() const { return uid_; }
    // The session's groups: the effective group and the supplementary ones.
    bool in_group(gid_t gid) const;
    std::span<const gid_t> groups() const { return groups_; }
    gid_t gid() const { return gid_; }

    // Root under sudo: the user who ran it, whose requests are the ones
    // that matter; none otherwise.
    std::optional<uid_t> sudo_user() const { return sudo_user_; }
    // The user whose view is given: SUDO_UID's, or this process's.
    uid_t viewer() const { return sudo_user_.value_or(uid_); }
    // Whether the viewer may open a file with these rights (W_OK, R_OK):
    // this process's faccessat, or for SUDO_UID's user the mode, the groups
    // /etc/group gives them and the users an access list names.
    bool viewer_may(const FileFacts& file, int rights) const;

private:
    std::string_view passwd_;
    std::string_view group_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::span<const gid_t> groups_;
    std::optional<uid_t> sudo_user_;
};
