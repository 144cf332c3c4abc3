# Reads an strace -f log and prints the descriptors above 2 that the first
# process (the program under test) still held when it exited. Each line of
# the output names one descriptor; no output means every file and pipe it
# opened was closed.
function pid_of(line) { split(line, parts, " "); return parts[1] }
{
    pid = pid_of($0)
    if (main == "") main = pid
    if (pid != main) next
}
/ openat\(/ && / = [0-9]+/ { match($0, / = [0-9]+/); fd = substr($0, RSTART + 3, RLENGTH - 3); open[fd] = $0 }
/ pipe2\(\[/ { match($0, /\[[0-9]+, [0-9]+\]/); split(substr($0, RSTART + 1, RLENGTH - 2), ends, ", "); open[ends[1]] = $0; open[ends[2]] = $0 }
/ fcntl\(.*F_DUPFD/ && / = [0-9]+/ { match($0, / = [0-9]+/); fd = substr($0, RSTART + 3, RLENGTH - 3); open[fd] = $0 }
# A close that another process interrupts shows as "close(5 <unfinished ...>".
/ close\([0-9]+[) ]/ { match($0, /close\([0-9]+/); fd = substr($0, RSTART + 6, RLENGTH - 6); delete open[fd] }
/ (exit_group|\+\+\+ exited)/ { for (fd in open) if (fd > 2) print fd ": " open[fd]; exit }
