# zsh -f zsh_complete.zsh FPATH_DIR LINE: the matches that zsh's completion
# system (compinit, the functions of FPATH_DIR first) offers for the last
# word of LINE, one a line, as an interactive zsh in a pseudo-terminal
# offers them when Tab is pressed after LINE: every compadd call that adds
# matches also prints them, and after the completion the shell ends.
zmodload zsh/zpty || exit 77
zpty complete zsh -f -i
zpty -w complete "PS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# The words printed are built when they run, so that the terminal's echo of
# these lines is never taken for them.
zpty -w complete 'compadd() {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
    local -a added; builtin compadd -A added "$@"; (( $#added )) || return 1
    print -rl -- "${(@)added/#/${:-match}:}"; builtin compadd "$@"
}'
zpty -w complete 'end-of-listing() { print -r -- ${:-listing}-ends }'
zpty -w complete 'comppostfuncs=(end-of-listing exit)'
zpty -w complete "bindkey '^I' complete-word"
zpty -n -w complete "$2"$'\t'
# Reads until the end of the completion shows (a read with a pattern waits
# for it; a plain one gives up when the shell has not written yet).
zpty -r -m complete output '*listing-ends*' || exit 1
for line in "${(@f)${output//$'\r'/}}"; do
    [[ $line == *match:* ]] && print -r -- ${line##*match:}
done
zpty -d complete
