# What any local user can plant at the detect cache's name in the sticky
# /tmp, and what every program that removes the cache must do with it:
# remove it all, without following a link, without leaving the file system
# and without touching what is mounted below it. Sourced after lib.sh (and
# systemd_units.sh, whose stand-in systemd-run the removal is to use) by the
# tests of those programs.
#
#   read_only_machine_root
#       every mount of the machine's read-only in this test's namespace: only
#       the test's own /tmp, /run, /dev, /proc and /sys stay writable, so that
#       a remover that goes wrong (a slip, or a deliberate break of one)
#       deletes nothing of the machine's. Fails when / cannot be made so.
#   check_planted_cache_removal WHO REMOVE
#       REMOVE names a function that carries out the removal as WHO does; it
#       puts its arguments in front of the command (a tracer), if any.
#   nothing_aside
#       whether nothing that a removal moved aside is left

read_only_machine_root() {
    mount -o remount,bind,ro / || return 1
    local id parent device root point rest
    while read -r id parent device root point rest; do
        case $point in
            / | /tmp | /tmp/* | /run | /run/* | /dev | /dev/* | /proc | /proc/* | /sys | /sys/*) ;;
            *) mount -o remount,bind,ro "$point" 2>/dev/null ;;
        esac
    done </proc/self/mountinfo
}

nothing_aside() {
    local dir
    for dir in /tmp/brightness-detect-cache-removal.*; do
        [ -d "$dir" ] && [ ! -L "$dir" ] && [ "$(stat -c %u "$dir")" = 0 ] && return 1
    done
    return 0
}

# status_field PID FIELD: the first word of that field of /proc/PID/status.
status_field() {
    local key value rest
    while read -r key value rest; do
        [ "$key" = "$2:" ] && { printf '%s' "$value"; return; }
    done <"/proc/$1/status"
}

# held_in_open ROOT: whether a process that ROOT or a child of ROOT traces
# is stopped at the start of an openat (257 on x86-64); the tracer holds
# that one for a second, the others only for a moment. (Other tests that
# trace run at the same time.)
held_in_open() {
    local task number rest tracer
    for task in /proc/[0-9]*; do
        { read -r number rest <"$task/syscall"; } 2>/dev/null || continue
        [ "$number" = 257 ] || continue
        tracer=$(status_field "${task#/proc/}" TracerPid 2>/dev/null)
        [ -n "$tracer" ] && [ "$tracer" != 0 ] || continue
        [ "$tracer" = "$1" ] || [ "$(status_field "$tracer" PPid 2>/dev/null)" = "$1" ] || continue
        [ "$(status_field "${task#/proc/}" State 2>/dev/null)" = t ] && return 0
    done
    return 1
}

check_planted_cache_removal() {
    local who=$1 remove=$2
    local cache=/tmp/ddcutil_detect_cache.txt outside=$WORK/outside
    local mounted="brightness-detect-cache: a mount at or below $cache: nothing removed\n"
    rm -rf "$outside" && mkdir -p "$outside/dir" && echo keep >"$outside/file" && echo keep >"$outside/dir/file"
    # Names, types, sizes and link counts: a hard link that goes lowers a count.
    local before
    before=$(find "$outside" -printf '%p %y %s %n\n' | sort)
    outside_untouched() { [ "$(find "$outside" -printf '%p %y %s %n\n' | sort)" = "$before" ]; }
    cache_gone() { [ ! -e "$cache" ] && [ ! -L "$cache" ]; }
    # The name goes at once; what stood there, once the deletion has run.
    deleted() { cache_gone && wait_for_units && nothing_aside; }
    plant() { rm -rf "$cache" && mkdir -p "$cache/sub/deeper" && echo x >"$cache/sub/deeper/file" && echo x >"$cache/file"; }

    plant && chmod 000 "$cache/sub/deeper" "$cache/file"
    check "$who: a planted directory with a tree in it" "" 0 "$remove"
    expect "$who: … is gone" deleted

    if sandbox_real_root; then
        plant && chown -R 1000:1000 "$cache" && chown 1001:1001 "$cache/sub/deeper/file" && chmod 700 "$cache"
        check "$who: another user's directory with a third user's file" "" 0 "$remove"
        expect "$who: … is gone" deleted
    fi

    # The links lead to a decoy tree of the test's, never to / or anything of
    # the machine's: a remover that follows them would delete what they name.
    plant && ln -s "$outside/dir" "$cache/to-dir" && ln -s "$outside/file" "$cache/sub/to-file" &&
        ln -s "$outside" "$cache/sub/deeper/to-top" && ln "$outside/file" "$cache/hard-link"
    check "$who: links and a hard link to the outside in it" "" 0 "$remove"
    expect "$who: … are gone" deleted
    expect "$who: … their targets untouched" outside_untouched

    rm -rf "$cache" && ln -s "$outside/dir" "$cache"
    check "$who: a link at the name to a directory" "" 0 "$remove"
    expect "$who: … is gone" deleted
    expect "$who: … its target untouched" outside_untouched

    # Deeper than a path can name (PATH_MAX is 4096 bytes).
    rm -rf "$cache" && mkdir "$cache" && python3 -c '
import os, sys
os.chdir(sys.argv[1])
for _ in range(3000):
    os.mkdir("d")
    os.chdir("d")
open("file", "w").close()' "$cache"
    check "$who: 3000 directories deep" "" 0 "$remove"
    expect "$who: … are gone" deleted

    # A directory that becomes a link between the look at it and the descent
    # into it: the tracer holds every open of it for a second before the
    # call starts, and it is swapped meanwhile.
    # The one who swaps it keeps a shell in the tree: it acts there wherever
    # the tree has been moved.
    plant && mkdir "$cache/swapped" && echo x >"$cache/swapped/file"
    local here=$PWD
    cd "$cache" || return
    (cd / && "$remove" $TRACE -f -qq -o /dev/null -P swapped -P "$cache/swapped" -P "$cache/swapped/" -e trace=all \
        -e inject=openat:delay_enter=1000000 >/dev/null 2>&1) &
    local remover=$! waits=0
    until held_in_open "$remover" && sleep 0.05 && held_in_open "$remover"; do
        waits=$((waits + 1))
        [ "$waits" -lt 500 ] || break
        sleep 0.01
    done
    rm -rf "$WORK/was-swapped" && mv swapped "$WORK/was-swapped" && ln -s "$outside/dir" swapped
    cd "$here" || return
    wait "$remover"
    expect "$who: a directory swapped for a link while it is removed: swapped during its open" [ "$waits" -lt 500 ]
    expect "$who: … the link's target untouched" outside_untouched
    expect "$who: … and the rest deleted" deleted

    # What another user put where the removal moves things aside is not
    # the removal's: a directory of that name, and a link of that name to
    # the decoy tree.
    if sandbox_real_root; then
        local decoy=/tmp/brightness-detect-cache-removal.planted link=/tmp/brightness-detect-cache-removal.link
        mkdir "$decoy" && echo keep >"$decoy/file" && chown -R 1000:1000 "$decoy" && ln -s "$outside/dir" "$link"
        plant
        check "$who: beside another user's directory and link named as its own" "" 0 "$remove"
        expect "$who: … the cache is gone" deleted
        expect "$who: … that directory untouched" [ "$(cat "$decoy/file")" = keep ]
        expect "$who: … the link untouched" [ -L "$link" ]
        expect "$who: … and its target" outside_untouched
        rm -rf "$decoy" "$link"
    fi

    # Mounts below the name (root's, or a user's FUSE mount): what is
    # mounted there stays, with everything around it.
    plant && mount -t tmpfs planted-cache-mount "$cache/sub" && echo mounted >"$cache/sub/file"
    EXPECT_STDERR=$mounted check "$who: another file system mounted below it" "" 1 "$remove"
    expect "$who: … its files untouched" [ "$(cat "$cache/sub/file" 2>/dev/null)" = mounted ]
    expect "$who: … and those around it too" [ -f "$cache/file" ]
    expect "$who: … nothing moved aside" nothing_aside
    umount "$cache/sub"
    plant && mount --bind "$outside/dir" "$cache/sub"
    EXPECT_STDERR=$mounted check "$who: a bind mount of this file system below it" "" 1 "$remove"
    expect "$who: … its source untouched" outside_untouched
    umount "$cache/sub"
    rm -rf "$cache"
}
