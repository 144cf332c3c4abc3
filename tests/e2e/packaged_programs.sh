#!/usr/bin/env bash
# packaged_programs.sh ROOT: the programs of a distribution's package,
# unpacked at ROOT, run from there on the simulated laptop (a panel on
# eDP-1 at 50 %, a coretemp sensor): brightness gets and sets the panel,
# brightness-step steps it, brightness-doctor and sysstats answer, and the
# package's completion for bash, fish and zsh, from the directories each
# distribution's shells read, offers the commands and the connectors.
BIN_DIR=${1:?usage: packaged_programs.sh ROOT}
. "$(dirname "$0")/lib.sh"
root=$BIN_DIR
export PATH="$root/usr/bin:$PATH"
sandbox_laptop
mkdir -p /sys/class/drm/card0-eDP-1 /sys/class/drm/card1-DP-1

check "packaged brightness gets the panel" '50\n' 0 brightness get eDP-1
check "packaged brightness sets the panel" '30\n' 0 brightness set eDP-1 30
expect "the panel took it" [ "$(cat /sys/class/backlight/intel_backlight/brightness)" = 28800 ]
check "packaged brightness-step steps it" '35\n' 0 brightness-step eDP-1 +5
expect "packaged brightness-doctor names the panel's answer" \
    bash -c "brightness-doctor --json eDP-1 | grep -q '\"answer\":35'"
expect "packaged brightness-doctor gives its usage" bash -c "brightness-doctor --help | grep -q '^usage: brightness-doctor'"
line=$(timeout 10 sysstats 100ms | head -n 1)
expect "packaged sysstats writes its line: $line" \
    grep -Eq '^\{ "mem":"[0-9]+\.[0-9]", "cpu": "[0-9]+\.[0-9]", "cputemp": "50", "memper": "[0-9]+\.[0-9]", "diskper": "[0-9]+\.[0-9]" \}$' <<<"$line"

# Completion where the package put it.
bash_completion=$root/usr/share/bash-completion/completions
. "$bash_completion/brightness"
COMP_WORDS=(brightness get '') COMP_CWORD=2 COMPREPLY=()
_brightness
expect "packaged bash completion: the connectors" [ "$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')" = "DP-1 eDP-1 " ]
for command in brightness-doctor brightness-step sysstats; do
    expect "packaged bash completion for $command, under its name" cmp -s "$bash_completion/brightness" "$bash_completion/$command"
done
if command -v fish >/dev/null; then
    words=$(setsid -w timeout 20 fish --no-config -c 'set -p fish_complete_path $argv[1]; complete -C "brightness "; complete -C "brightness get "' \
        "$root/usr/share/fish/vendor_completions.d" </dev/null | cut -f 1 | LC_ALL=C sort | tr '\n' ' ')
    expect "packaged fish completion: commands and connectors ($words)" [ "$words" = "DP-1 eDP-1 get set " ]
fi
if command -v zsh >/dev/null; then
    words=$(timeout 20 zsh -f "$SOURCE_DIR/tests/e2e/zsh_complete.zsh" "$root/usr/share/zsh/site-functions" 'brightness get ' |
        LC_ALL=C sort -u | tr '\n' ' ')
    expect "packaged zsh completion: the connectors ($words)" [ "$words" = "DP-1 eDP-1 " ]
fi

finish
