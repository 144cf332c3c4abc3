#!/usr/bin/env bash
# brightness-doctor on the desks where it used to slip, through the real
# ddcutil on the simulated laptop: a user set up as the rules ask, rules
# installed but not yet applied, a healthy machine with empty ports, names
# typed wrong, two cards with a connector of one name, a ddcutil that
# hangs, root under sudo, our files missing or where nothing reads them, a
# display controller of class 0x0380, a /tmp without inode counts, two
# backlights naming one connector, ddcutil's configuration in
# XDG_CONFIG_HOME. Each case holds the doctor to one rule, and fails when
# that rule is broken.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/tests/e2e/doctor_checks.sh"
start_simulated_laptop machine
if ! can_switch_user; then
    echo "SKIP: the desks need a second user (nobody) and setpriv"
    exit 77
fi
chmod 1777 /tmp
mkdir -p /tmp/user-home && chown nobody /tmp/user-home
install_our_files
# A group i2c and nobody in it and in video, in this namespace's /etc/group.
cp /etc/group "$WORK/group.real"
groups_with() {  # groups_with LINE...: /etc/group without i2c and video, then LINE...
    { grep -Ev '^(i2c|video):' "$WORK/group.real"; printf '%s\n' "$@"; } >"$WORK/group"
}
groups_with 'i2c:x:990:nobody' 'video:x:44:nobody'
mount --bind "$WORK/group" /etc/group
as_user() { as_nobody env HOME=/tmp/user-home "$@"; }
as_member() { setpriv --reuid=nobody --regid=nogroup --groups=990,44 env HOME=/tmp/user-home "$@"; }
hint_of_step() { jq -r --arg step "$1" '[.connectors[0].steps[] | select(.step == $step)][0].hint' "$WORK/doctor.json"; }
backlight=/sys/class/backlight/intel_backlight
no_fix_but_the_rule='install |usermod|log in again|session'

# A user in the groups i2c and video (not their primary group), whose
# buses are the group i2c's and whose backlight the group video may write,
# as our rules make them: every request of theirs answers, and the doctor
# finds nothing to fix.
healthy_laptop
chgrp 990 /dev/i2c-* && chmod 660 /dev/i2c-*
chgrp 44 "$backlight/brightness" && chmod 664 "$backlight/brightness" && chmod 444 "$backlight/max_brightness"
agree "a user set up as the rules ask: DP-1" DP-1 '' as_member
agree "a user set up as the rules ask: the panel" eDP-1 '' as_member
expect "… set would work too" [ "$(doctor_field set_error)|$(doctor_field set_hint)" = "null|null" ]
status=0
as_member "$D" --json >"$WORK/doctor.json" 2>/dev/null || status=$?
expect "… every display: status 0" [ "$status" = 0 ]
expect "… group i2c: ok" [ "$(machine_check 'group i2c')" = "ok|null" ]
expect "… the buses: ok" json_holds '[.machine[] | select(.check | startswith("/dev/i2c-")) | .status] | length > 0 and all(. == "ok")' \
    "$WORK/doctor.json"
expect "… the backlight: ok" [ "$(machine_check 'backlight intel_backlight')" = "ok|null" ]

# The same user where the rules are installed but udev has not applied
# them to the devices that were there before: udevadm trigger (or a
# replug, a reboot), never the rule, the group or a new login again.
if [ -n "$installed" ]; then
    healthy_laptop
    chmod 600 /dev/i2c-5 && chmod 644 "$backlight/brightness"
    cause "the rule installed, not applied to a bus that was there before it" DP-1 listing ConnectorNotListed \
        '90-brightness-i2c.rules is installed \(/usr/lib/udev/rules.d/90-brightness-i2c.rules\) but udev has not applied it to this device: sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=i2c-dev \(or replug the monitor, or reboot\)$' \
        as_member
    expect "… nothing else" bash -c "! grep -Eq '$no_fix_but_the_rule' <<<'$(doctor_field hint)'"
    agree "the backlight rule installed, not applied" eDP-1 '' as_member
    expect "… set: trigger the backlights' add events" \
        grep -Eq 'no write access to .*intel_backlight/brightness for nobody \(root:root 0644\): 90-brightness-backlight.rules is installed .* sudo udevadm trigger --action=add --subsystem-match=backlight \(or reboot\)$' \
        <<<"$(doctor_field set_hint)"
    expect "… set: nothing else" bash -c "! grep -Eq '$no_fix_but_the_rule' <<<'$(doctor_field set_hint)'"
fi

# A bus the user may read but not write, and a getvcp whose bus the user
# may not open (the listing root's and fresh): the bus, not the monitor.
healthy_laptop
chmod 644 /dev/i2c-5
cause "a bus the user may read, not write" DP-1 listing ConnectorNotListed \
    '^no read-write access to /dev/i2c-5 for nobody \(root:root 0644\): 90-brightness-i2c.rules is installed|^no read-write access to /dev/i2c-5 for nobody \(root:root 0644\): install 90-brightness-i2c.rules' \
    as_user
expect "… the user's own detect: no cache to remove" bash -c "! grep -q 'rm -f' <<<'$(doctor_field hint)'"
healthy_laptop
"$B" get DP-1 >/dev/null && chmod 600 /dev/i2c-5
cause "a getvcp that cannot open the bus of root's fresh listing" DP-1 getvcp CommandFailed \
    '^no read-write access to /dev/i2c-5 for nobody \(root:root 0600\)' as_user
expect "… and the cache it cannot replace once stale" grep -q "^the cache is root's: .*nobody's cannot replace it" \
    <<<"$(hint_of_step detect)"

# The user not in the group i2c, and the group missing: join it, or make it.
healthy_laptop
chgrp 990 /dev/i2c-5 && chmod 660 /dev/i2c-5
groups_with 'i2c:x:990:' 'video:x:44:'
cause "a user not in the group i2c" DP-1 listing ConnectorNotListed \
    '^no read-write access to /dev/i2c-5 for nobody \(root:i2c 0660\): join the group i2c \(sudo usermod -aG i2c nobody\), then log in again$' \
    as_user
"$D" --json >"$WORK/doctor.json" 2>/dev/null
expect "… the machine's checks as root: that bus open" [ "$(machine_check /dev/i2c-5)" = "ok|null" ]
as_user "$D" --json >"$WORK/doctor.json" 2>/dev/null
expect "… as that user: closed, with the fix" grep -q '^failed|.*usermod -aG i2c nobody' <<<"$(machine_check /dev/i2c-5)"
groups_with 'i2c:x:990:nobody' 'video:x:44:nobody'
cause "a user in /etc/group's i2c, not yet in this session's" DP-1 listing ConnectorNotListed \
    '/etc/group has you in i2c but this session does not: log in again$' as_user
groups_with 'video:x:44:'
chgrp 0 /dev/i2c-5 && chmod 600 /dev/i2c-5
cause "no group i2c" DP-1 listing ConnectorNotListed \
    'there is no group i2c: (sudo systemd-sysusers creates it \(/usr/lib/sysusers.d/brightness-i2c.conf names it\)|sudo groupadd --system i2c); (90-brightness-i2c.rules is installed .*|install 90-brightness-i2c.rules .*)udevadm trigger --subsystem-match=i2c-dev.*; and join the group i2c \(sudo usermod -aG i2c nobody\)' \
    as_user
as_user "$D" --json >"$WORK/doctor.json" 2>/dev/null
if [ -n "$installed" ]; then
    expect "… the machine's check: systemd-sysusers, whose entry is there" \
        [ "$(machine_check 'group i2c')" = "warning|create it: sudo systemd-sysusers (/usr/lib/sysusers.d/brightness-i2c.conf names it)" ]
    mv /usr/lib/sysusers.d/brightness-i2c.conf "$WORK/sysusers.conf"
    as_user "$D" --json >"$WORK/doctor.json" 2>/dev/null
    expect "… without that entry: groupadd" [ "$(machine_check 'group i2c')" = "warning|create it: sudo groupadd --system i2c" ]
    mv "$WORK/sysusers.conf" /usr/lib/sysusers.d/brightness-i2c.conf
fi
groups_with 'i2c:x:990:nobody' 'video:x:44:nobody'

# A healthy machine with an empty port and a writeback connector: nothing
# connected there, one line each, status 0. A laptop alone, i2c-dev not
# loaded: no monitor needs it.
healthy_laptop
ddc_simulation_monitor 7 card0-HDMI-A-1 edid 0 && chmod 666 /dev/i2c-7
writeback=/sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-Writeback-1
mkdir -p "$writeback" && echo unknown >"$writeback/status"
ln -s ../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-Writeback-1 /sys/class/drm/card0-Writeback-1
status=0
"$D" --json >"$WORK/doctor.json" 2>/dev/null || status=$?
expect "empty ports: status 0" [ "$status" = 0 ]
expect "empty ports: nothing connected, and none of them failing the run" \
    json_holds '[.connectors[] | select(.nothing_connected) | .connector] == ["HDMI-A-1", "Writeback-1"]' "$WORK/doctor.json"
"$D" >"$WORK/people.out" 2>&1
expect "empty ports, for people: one line each" \
    grep -qx 'HDMI-A-1 (monitor): nothing connected: brightness get answers -1' "$WORK/people.out"
expect "… and the next line a connector's" bash -c "grep -A1 '^HDMI-A-1 ' '$WORK/people.out' | tail -n 1 | grep -q '^[^ ]'"
expect "for people: no line past 80 columns but a single word" \
    python3 -c 'import sys; sys.exit(any(len(l) > 80 and " " in l.strip() for l in open(sys.argv[1], encoding="utf-8").read().splitlines()))' \
    "$WORK/people.out"
expect "JSON: every found is an array" json_holds '[.connectors[].steps[].found, .machine[].found] | all(type == "array")' "$WORK/doctor.json"
ddc_simulation_clear
ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
rm -rf /sys/class/i2c-dev /sys/module/i2c_dev /dev/i2c-*
status=0
"$D" --json >"$WORK/doctor.json" 2>/dev/null || status=$?
expect "a laptop alone, i2c-dev not loaded: status 0" [ "$status" = 0 ]
expect "… i2c-dev: not needed" [ "$(machine_check i2c-dev)" = "ok|null" ]
rm -rf /sys/class/backlight/intel_backlight
"$D" eDP-1 >"$WORK/people.out" 2>&1
expect "a step not reached says so" grep -Eq '^  --   panel-value not reached$' "$WORK/people.out"

# Names: one best suggestion, and each connector with its monitor.
healthy_laptop
while IFS='|' read -r typed hint; do
    cause "typed: '$typed'" "$typed" listing ConnectorNotListed "$hint"
done <<'EOT'
HDMI-2|^this machine has no connector "HDMI-2": did you mean HDMI-A-2\?$
HDMI-1|^this machine has no connector "HDMI-1" \(it has DP-1 \(SIM DP-1\), HDMI-A-2 \(SIM HDMI-A-2\), eDP-1;
HDMI2|^this machine has no connector "HDMI2": did you mean HDMI-A-2\?$
DP1|^this machine has no connector "DP1": did you mean DP-1\?$
DP-1 |^this machine has no connector "DP-1 " \(blanks around the name\): ask for DP-1$
DP‐1|^this machine has no connector "DP‐1" \(its dash only looks like '-'\): ask for DP-1$
dp-1|^this machine has no connector "dp-1" \(names are case-sensitive\): ask for DP-1$
VGA-1|^this machine has no connector "VGA-1" \(it has DP-1 \(SIM DP-1\), HDMI-A-2 \(SIM HDMI-A-2\), eDP-1; names are as
EOT
"$D" DP-1 >"$WORK/people.out" 2>&1
expect "the monitor beside its connector" grep -qx 'DP-1 (monitor, SIM DP-1): brightness get answers 60' <(head -n 1 "$WORK/people.out")

# Two cards, each with a DP-1: the doctor says which one brightness
# reaches (the one the listing names first), and for card1-DP-1 typed
# whole, that it takes names without the card.
ddc_simulation_clear
ddc_simulation_monitor 5 card0-DP-1 brightness 60
ddc_simulation_monitor 9 card1-DP-1 brightness 20
chmod 666 /dev/i2c-* "$DDC_SIMULATION_DIR"/i2c-* && : >"$CALLS"
agree "two cards, each with a DP-1" DP-1 ''
reached=card0-DP-1
[ "$(doctor_field answer)" = 20 ] && reached=card1-DP-1
expect "… which one brightness reaches" grep -qx "two cards have a connector named DP-1: brightness reaches $reached, the one the listing names first; the other cannot be reached by its name" \
    <<<"$(hint_of_step listing)"
cause "two cards: card1-DP-1 typed whole" card1-DP-1 listing ConnectorNotListed \
    "brightness takes the name without the card: ask for DP-1, which reaches $reached, the one of the two cards' that the listing names first$"

# A ddcutil that hangs: each run given up on at the time limit (killed,
# reaped), said so, and the doctor goes on.
mkdir -p "$WORK/hang"
printf '#!/bin/sh\necho $$ >>%s/hung\nexec /bin/sleep 600\n' "$WORK" >"$WORK/hang/ddcutil" && chmod 755 "$WORK/hang/ddcutil"
rm -f "$CACHE"
started=$(date +%s)
status=0
timeout 60 env PATH="$WORK/hang" "$D" --time-limit 1 --json DP-1 >"$WORK/doctor.json" 2>/dev/null || status=$?
expect "a hung ddcutil: the doctor ends, status 1" [ "$status" = 1 ]
expect "… within a few seconds (two runs of 1 s)" [ $(($(date +%s) - started)) -lt 15 ]
expect "… the detect given up on, and said so" [ "$(doctor_field failed_step)|$(doctor_field error)" = "detect|TimedOut" ]
expect "… its hint: the limit" grep -q '^ddcutil detect gave no answer within 1 s' <<<"$(doctor_field hint)"
expect "… no ddcutil of its left running" bash -c "for pid in \$(cat '$WORK/hung'); do ! kill -0 \$pid 2>/dev/null || exit 1; done"

# Root under sudo: root's view, the user's named, a root-owned cache flagged.
healthy_laptop
chmod 600 /dev/i2c-5
"$B" get DP-1 >/dev/null
SUDO_UID=65534 "$D" --json >"$WORK/doctor.json" 2>/dev/null
expect "under sudo: root's view is said to be root's" \
    [ "$(machine_check sudo)" = "warning|run brightness-doctor as nobody, without sudo, to see what its requests meet" ]
expect "… the bus as the user finds it" grep -q '^failed|no read-write access to /dev/i2c-5 for nobody (root:root 0600)' \
    <<<"$(machine_check /dev/i2c-5)"
expect "… root's fresh cache: the user locked out once it is stale" grep -q "^the cache is root's: .*once it is over an hour old, nobody's cannot replace it" \
    <<<"$(jq -r '[.connectors[] | select(.connector == "DP-1") | .steps[] | select(.step == "detect")][0].hint' "$WORK/doctor.json")"

# Hints that name only files the same run found: the modules-load entry,
# our rule where nothing reads it (/usr/local).
if [ -n "$installed" ]; then
    healthy_laptop
    mv /usr/lib/modules-load.d/brightness-i2c.conf "$WORK/modules-load.conf"
    rm -f /dev/i2c-* && rm -rf /sys/class/i2c-dev /sys/module/i2c_dev
    cause "i2c-dev not loaded, nothing to load it at boot" DP-1 detect CommandFailed \
        '^i2c-dev is not loaded, so there is no /dev/i2c-\*: sudo modprobe i2c-dev; to load it at every boot, copy packaging/brightness-i2c.modules-load.conf to /etc/modules-load.d/brightness-i2c.conf$'
    mv "$WORK/modules-load.conf" /usr/lib/modules-load.d/brightness-i2c.conf
    cause "i2c-dev not loaded" DP-1 detect CommandFailed \
        '^i2c-dev is not loaded, so there is no /dev/i2c-\*: sudo modprobe i2c-dev \(/usr/lib/modules-load.d/brightness-i2c.conf loads it at every boot\)$'
    healthy_laptop
    if [ -d /usr/local/lib ]; then
        mount -t tmpfs doctor-usr-local /usr/local/lib
        mkdir -p /usr/local/lib/udev/rules.d && mv /usr/lib/udev/rules.d/90-brightness-i2c.rules /usr/local/lib/udev/rules.d/
        "$D" --json >"$WORK/doctor.json" 2>/dev/null
        expect "a rule under /usr/local: where nothing reads it, and where to copy it" \
            [ "$(machine_check 'installed 90-brightness-i2c.rules')" = "warning|udev and systemd do not read /usr/local: copy it to /etc/udev/rules.d/ (sudo cp /usr/local/lib/udev/rules.d/90-brightness-i2c.rules /etc/udev/rules.d/)" ]
        mv /usr/local/lib/udev/rules.d/90-brightness-i2c.rules /usr/lib/udev/rules.d/ && umount /usr/local/lib
    fi
fi

# A display controller of class 0x0380 (hybrid graphics): its buses are a
# display adapter's, as our rule and the kernel's check take them.
healthy_laptop
printf '0x038000\n' >/sys/devices/pci0000:00/0000:00:02.0/class
"$D" --json >"$WORK/doctor.json" 2>/dev/null
expect "a controller of class 0x0380: its buses a display adapter's" \
    json_holds '[.machine[] | select(.check == "I2C buses") | .found[0]] == ["3 of a display adapter, 0 others (left alone)"]' "$WORK/doctor.json"
printf '0x030000\n' >/sys/devices/pci0000:00/0000:00:02.0/class

# A /tmp whose file system keeps no count of inodes (btrfs says 0): not full.
healthy_laptop
btrfs=$(python3 -c 'import struct; print(struct.pack("<qqQQQQQ", 0x9123683e, 4096, 1000000, 500000, 500000, 0, 0).hex())')
$TRACE -qq -o /dev/null -e trace=statfs -e "inject=statfs:poke_exit=@arg2=$btrfs" "$D" --json DP-1 >"$WORK/doctor.json" 2>/dev/null
expect "a /tmp without inode counts: brightness writes the cache" \
    json_holds '.connectors[0].answer == 60 and ([.connectors[0].steps[] | select(.step == "detect")][0].details.brightness_writes_cache)' \
    "$WORK/doctor.json"

# Two backlights naming eDP-1: the doctor marks the one brightness takes.
healthy_laptop
second=/sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1/acpi_video0
mkdir -p "$second" && printf '10\n' >"$second/brightness" && printf '100\n' >"$second/max_brightness"
ln -s ../../card0-eDP-1 "$second/device"
ln -s ../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1/acpi_video0 /sys/class/backlight/acpi_video0
agree "two backlights naming eDP-1" eDP-1 ''
taken=intel_backlight
[ "$(doctor_field answer)" = 10 ] && taken=acpi_video0
expect "… one chosen: the one brightness read" json_holds "[.connectors[0].backlights[] | select(.chosen) | .name] == [\"$taken\"]" \
    "$WORK/doctor.json"

# ddcutil's configuration as ddcutil finds it: XDG_CONFIG_HOME's; and
# --noverify there keeps set from reading a value back.
healthy_laptop
mkdir -p "$WORK/xdg/ddcutil" && printf '[ddcutil]\noptions: --ignore-mmid SIM-SIM_DP_1-5\n' >"$WORK/xdg/ddcutil/ddcutilrc"
cause "ddcutil's configuration in XDG_CONFIG_HOME" DP-1 detect CommandFailed \
    "^ddcutil refuses its configuration file $WORK/xdg/ddcutil/ddcutilrc .*before 2\\.0 knows no --ignore-mmid" env XDG_CONFIG_HOME="$WORK/xdg"
printf '[ddcutil]\noptions: --noverify\n' >"$HOME/.config/ddcutil/ddcutilrc"
agree "--noverify in ddcutilrc" DP-1 ''
expect "… set reads no value back: nothing to say" [ "$(doctor_field set_hint)" = null ]
rm "$HOME/.config/ddcutil/ddcutilrc"

# DDC/CI off, from a fresh cache that a detect now agrees with: the
# monitor, not the cache's age.
healthy_laptop
ddc_simulation_monitor 6 card0-DP-2 ddc 0 && chmod 666 /dev/i2c-6 "$DDC_SIMULATION_DIR/i2c-6"
"$B" get DP-2 >/dev/null
cause "DDC/CI off, the cache current" DP-2 listing ConnectorNotListed '^DP-2 is listed as "Invalid display": its monitor does not answer DDC/CI'

# A monitor the kernel sees and ddcutil does not list: from the user's own
# detect there is no cache to remove; from the cache, once it answers.
healthy_laptop
ddc_simulation_monitor 7 card0-HDMI-A-1 edid 0 && chmod 666 /dev/i2c-7 "$DDC_SIMULATION_DIR/i2c-7"
echo connected >/sys/class/drm/card0-HDMI-A-1/status
cause "a connected monitor that ddcutil does not list" HDMI-A-1 listing ConnectorNotListed \
    '^ddcutil detect does not list HDMI-A-1: its monitor may be off, asleep or without DDC/CI \(ddcutil detect --verbose says more\)$'
"$B" get DP-1 >/dev/null
cause "… from a fresh cache" HDMI-A-1 listing ConnectorNotListed 'says more\); when it answers, remove the cache: rm -f /tmp/ddcutil_detect_cache.txt$'

# A monitor unplugged since the cache was written: ddcutil's own words, and
# the kernel's.
healthy_laptop
"$B" get DP-1 >/dev/null
ddc_simulation_monitor 5 card0-DP-1 edid 0 && chmod 666 /dev/i2c-5 "$DDC_SIMULATION_DIR/i2c-5"
cause "a monitor unplugged since the cache was written" DP-1 getvcp CommandFailed \
    '^ddcutil says "No monitor detected on bus /dev/i2c-5": the monitor that the listing places on DP-1 is not there now \(the kernel says disconnected\): the listing is older than the last change of monitors: remove the cache: rm -f /tmp/ddcutil_detect_cache.txt$'

# Out of memory (a data limit of 1 MB; the account files alone take a
# megabyte each): the error line and nothing else, in either form. (Under
# the sanitizers their own runtime cannot start within such a limit.)
healthy_laptop
sanitized || for form in --json --; do
    status=0
    (ulimit -d 1000; exec "$D" $form eDP-1) >"$WORK/oom.out" 2>"$WORK/oom.err" || status=$?
    expect "out of memory ($form): status 1, the error line, no report" \
        bash -c "[ $status = 1 ] && [ ! -s '$WORK/oom.out' ] && [ \"\$(cat '$WORK/oom.err')\" = 'error: OutOfMemory' ]"
done

finish
