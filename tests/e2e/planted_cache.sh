# What any local user can plant at the detect cache's name in the sticky
# /tmp, and what every program that removes the cache must do with it:
# remove it all, without following a link, without leaving the file system
# and without touching what is mounted below it. Sourced after lib.sh by the
# tests of those programs.
#
#   check_planted_cache_removal WHO REMOVE
#       REMOVE names a function that carries out the removal as WHO does; it
#       puts its arguments in front of the command (a tracer), if any.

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
    plant() { rm -rf "$cache" && mkdir -p "$cache/sub/deeper" && echo x >"$cache/sub/deeper/file" && echo x >"$cache/file"; }

    plant && chmod 000 "$cache/sub/deeper" "$cache/file"
    check "$who: a planted directory with a tree in it" "" 0 "$remove"
    expect "$who: … is gone" cache_gone

    if sandbox_real_root; then
        plant && chown -R 1000:1000 "$cache" && chown 1001:1001 "$cache/sub/deeper/file" && chmod 700 "$cache"
        check "$who: another user's directory with a third user's file" "" 0 "$remove"
        expect "$who: … is gone" cache_gone
    fi

    # The links lead to a decoy tree of the test's, never to / or anything of
    # the machine's: a remover that follows them would delete what they name.
    plant && ln -s "$outside/dir" "$cache/to-dir" && ln -s "$outside/file" "$cache/sub/to-file" &&
        ln -s "$outside" "$cache/sub/deeper/to-top" && ln "$outside/file" "$cache/hard-link"
    check "$who: links and a hard link to the outside in it" "" 0 "$remove"
    expect "$who: … are gone" cache_gone
    expect "$who: … their targets untouched" outside_untouched

    rm -rf "$cache" && ln -s "$outside/dir" "$cache"
    check "$who: a link at the name to a directory" "" 0 "$remove"
    expect "$who: … is gone" cache_gone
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
    expect "$who: … are gone" cache_gone

    # A directory that becomes a link between the look at it and the descent
    # into it: the tracer holds every open of it for a second before the
    # call starts, and it is swapped meanwhile.
    plant && mkdir "$cache/swapped" && echo x >"$cache/swapped/file"
    "$remove" $TRACE -f -qq -o /dev/null -P swapped -P "$cache/swapped" -P "$cache/swapped/" -e trace=all \
        -e inject=openat:delay_enter=1000000 >/dev/null 2>&1 &
    local remover=$! waits=0
    until held_in_open "$remover" && sleep 0.05 && held_in_open "$remover"; do
        waits=$((waits + 1))
        [ "$waits" -lt 500 ] || break
        sleep 0.01
    done
    rm -rf "$WORK/was-swapped" && mv "$cache/swapped" "$WORK/was-swapped" && ln -s "$outside/dir" "$cache/swapped"
    wait "$remover"
    expect "$who: a directory swapped for a link while it is removed: swapped during its open" [ "$waits" -lt 500 ]
    expect "$who: … the link's target untouched" outside_untouched

    # Mounts below the name (root's, or a user's FUSE mount): what is
    # mounted there stays, with everything around it.
    plant && mount -t tmpfs planted-cache-mount "$cache/sub" && echo mounted >"$cache/sub/file"
    EXPECT_STDERR=$mounted check "$who: another file system mounted below it" "" 1 "$remove"
    expect "$who: … its files untouched" [ "$(cat "$cache/sub/file" 2>/dev/null)" = mounted ]
    expect "$who: … and those around it too" [ -f "$cache/file" ]
    umount "$cache/sub"
    plant && mount --bind "$outside/dir" "$cache/sub"
    EXPECT_STDERR=$mounted check "$who: a bind mount of this file system below it" "" 1 "$remove"
    expect "$who: … its source untouched" outside_untouched
    umount "$cache/sub"
    rm -rf "$cache"
}
