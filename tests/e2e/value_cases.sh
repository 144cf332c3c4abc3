# The answers of getvcp that brightness_monitor.sh and doctor_agreement.sh
# both try, in one table: what the stand-in ddcutil does, the line
# brightness prints, and for -1 the hint brightness-doctor names (an ERE).
#   for_each_value_case FUNCTION   calls FUNCTION NAME SNIPPET ANSWER HINT
value_line='VCP code 0x10 (Brightness                    ): current value =    31, max value =   100'
for_each_value_case() {
    local name snippet answer hint
    while IFS='|' read -r name snippet answer hint; do
        "$1" "$name" "$snippet" "$answer" "$hint"
    done <<EOT
several spaces|echo 'current value =       42, max value = 100'|42|
no comma after it|echo 'current value = 42'|-1|holds no "current value = " and comma: "current value = 42"
first of two|echo 'current value = 11, current value = 22,'|11|
256 is too large|echo 'current value = 256, max'|-1|not a number from 0 to 255: "current value = 256, max"
leading plus|echo 'current value = +5, max'|5|
no value|echo 'Display not found'|-1|holds no "current value = " and comma: "Display not found"
non-zero exit with a value|echo '$value_line'; exit 2|-1|ddcutil getvcp fails \(exit 2\): "VCP code 0x10
killed by a signal|echo '$value_line'; kill -KILL \$\$|-1|ddcutil getvcp fails \(signal 9\)
value on stderr only|echo '$value_line' >&2|-1|holds no "current value = " and comma: ""
stderr is dropped|echo 'noise' >&2; echo '$value_line'|31|
stdin at end of file|if [ -z "\$(cat)" ]; then echo '$value_line'; fi|31|
512 bytes of output|printf 'current value = 9, %493s' x|9|
513 bytes of output|printf 'current value = 9, %494s' x|-1|more than the 512 bytes brightness takes
65536 bytes on stderr|head -c 65536 /dev/zero >&2; echo 'current value = 9, x'|9|
65537 bytes on stderr|head -c 65537 /dev/zero >&2; echo 'current value = 9, x'|-1|more than 64 KiB of warnings
escape sequences and bytes that are not UTF-8|printf '\033[2J\377\376 current value = x\033]0;t\007, max\n' >&2; printf '\033[31mcurrent value = 1\377, max'|-1|not a number from 0 to 255
EOT
}
