# fish completion for sysstats(1): a few intervals (a whole number with
# ms, s, m or h), for its one argument.

complete -c sysstats -f
complete -c sysstats -n 'test (count (commandline -opc)) -eq 1' -a '500ms 1s 2s 3s 5s 10s 1m' -d Interval
