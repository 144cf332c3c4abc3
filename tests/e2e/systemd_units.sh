# systemd's part in the tests of brightness-detect-cache: a stand-in
# systemd-run first on PATH (tests/e2e/systemd-run-stand-in), the units it
# started and the timers it recorded, and, for the real systemd-run, a
# manager that takes connections and never answers. Sourced after lib.sh;
# whatever it starts is bounded and ended by PID when the test exits.
#
#   use_systemd_run_stand_in    the stand-in first on PATH, no calls yet
#   forget_systemd_run_calls    the calls so far are forgotten (their units
#                               must have ended)
#   systemd_run_calls           every call's arguments, a call a line
#   wait_for_units              waits until every unit the stand-in started
#                               has ended (at most 120 s); fails if one
#                               had to be killed
#   fire_timers                 runs each recorded timer's command as its
#                               service would run, in the order of their
#                               times (--on-active); before each, the
#                               function named by BEFORE_TIMER (if set) is
#                               called with the timer's time
#   silent_manager_start        a socket at /run/systemd/private (and
#                               /run/systemd/system, so that systemd-run
#                               takes this for a booted systemd) that takes
#                               connections and never answers; /run must
#                               be the test's own
#   silent_manager_stop

use_systemd_run_stand_in() {
    export SYSTEMD_RUN_DIR=$WORK/systemd-run
    mkdir -p "$SYSTEMD_RUN_DIR/bin"
    cp "$SOURCE_DIR/tests/e2e/systemd-run-stand-in" "$SYSTEMD_RUN_DIR/bin/systemd-run"
    export PATH="$SYSTEMD_RUN_DIR/bin:$PATH"
    trap end_started_processes EXIT
}

# The PIDs of the units the stand-in started, a line each.
unit_pids() { cat "$SYSTEMD_RUN_DIR"/unit.*.pid 2>/dev/null; }

# Whether PID runs and is one of the stand-in's (timeout, then the unit's
# command): a PID that ended may be another process's by now. A zombie has
# ended (its new parent, outside the test, reaps it when it will).
process_runs() {
    local key value rest command
    command=$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") || return 1
    case $command in timeout\ *) ;; *) return 1 ;; esac
    while read -r key value rest; do
        [ "$key" = State: ] && { [ "$value" != Z ]; return; }
    done 2>/dev/null <"/proc/$1/status"
    return 1
}

wait_for_units() {
    local pid waits=0 status=0
    for pid in $(unit_pids); do
        while process_runs "$pid"; do
            waits=$((waits + 1))
            if [ "$waits" -ge 2400 ]; then
                kill "$pid" 2>/dev/null
                status=1
                break
            fi
            sleep 0.05
        done
    done
    return "$status"
}

forget_systemd_run_calls() {
    wait_for_units
    rm -rf "${SYSTEMD_RUN_DIR:?}"/call.* "$SYSTEMD_RUN_DIR"/unit.*
}

systemd_run_calls() {
    local call n=1
    while [ -f "$SYSTEMD_RUN_DIR/call.$n" ]; do
        paste -sd' ' "$SYSTEMD_RUN_DIR/call.$n"
        n=$((n + 1))
    done
}

fire_timers() {
    local call delay line
    local -a timers=()
    for call in "$SYSTEMD_RUN_DIR"/call.[0-9]*; do
        [ -f "$call" ] || continue
        delay=$(sed -n 's/^--on-active=//p' "$call")
        [ -n "$delay" ] && timers+=("$delay $call")
    done
    while read -r delay call; do
        [ -n "$delay" ] || continue
        [ -z "${BEFORE_TIMER:-}" ] || "$BEFORE_TIMER" "$delay"
        local -a command=()
        mapfile -t command < <(sed '1,/^--$/d' "$call")
        timeout -k 1 60 "${command[@]}" </dev/null >>"$SYSTEMD_RUN_DIR/timers.log" 2>&1
    done < <(printf '%s\n' "${timers[@]}" | sort -n)
}

silent_manager_start() {
    mkdir -p /run/systemd/system
    rm -f /run/systemd/private "$WORK/manager.ready"
    timeout 300 python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind("/run/systemd/private")
server.listen(16)
open(sys.argv[1], "w").close()
held = []
while True:
    held.append(server.accept()[0])' "$WORK/manager.ready" &
    SILENT_MANAGER=$!
    trap end_started_processes EXIT
    local waits=0
    until [ -e "$WORK/manager.ready" ]; do
        waits=$((waits + 1))
        [ "$waits" -lt 200 ] || return 1
        sleep 0.05
    done
}

silent_manager_stop() {
    [ -z "${SILENT_MANAGER:-}" ] || kill "$SILENT_MANAGER" 2>/dev/null
    [ -z "${SILENT_MANAGER:-}" ] || wait "$SILENT_MANAGER" 2>/dev/null
    SILENT_MANAGER=
    rm -rf /run/systemd/private /run/systemd/system
}

end_started_processes() {
    local pid
    [ -z "${SYSTEMD_RUN_DIR:-}" ] || for pid in $(unit_pids); do process_runs "$pid" && kill "$pid" 2>/dev/null; done
    [ -z "${SILENT_MANAGER:-}" ] || kill "$SILENT_MANAGER" 2>/dev/null
}
