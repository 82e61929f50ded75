# bash completion for quorvel
_quorvel() {
    local cur prev words cword
    _init_completion || return

    local verb="" sub="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *)
                if [[ -z $verb ]]; then
                    verb=${words[i]}
                elif [[ -z $sub ]]; then
                    sub=${words[i]}
                fi
                ;;
        esac
    done

    case $prev in
        --format) COMPREPLY=($(compgen -W "plain waybar polybar genmon i3blocks json" -- "$cur")); return ;;
        --view) COMPREPLY=($(compgen -W "menu settings add" -- "$cur")); return ;;
        --scale) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
        --out) _filedir png; return ;;
        --feed | --now | --name | --color | --timeout | --user) return ;;
    esac

    local words_here
    case $verb in
        "") words_here="calendars accounts events join bar toggle render gallery update --help --version" ;;
        calendars)
            case $sub in
                "") words_here="add add-google add-caldav desktop add-desktop remove rename enable disable --json --help" ;;
                add) words_here="--name --color --help" ;;
                add-google) words_here="--name --help" ;;
                add-caldav) words_here="--name --color --help" ;;
                desktop) words_here="--json --help" ;;
                add-desktop) words_here="--name --color --help" ;;
                *) words_here="--help" ;;
            esac
            ;;
        accounts)
            case $sub in
                "") words_here="sign-in sign-out add-caldav --help" ;;
                sign-in) words_here="--timeout --help" ;;
                add-caldav) words_here="--user --password-stdin --help" ;;
                *) words_here="--help" ;;
            esac
            ;;
        events) words_here="--feed --now --json --help" ;;
        join) words_here="--next --current --print --feed --now --help" ;;
        bar) words_here="--once --notify --format --feed --now --help" ;;
        render) words_here="--view --out --scale --now --feed --demo --help" ;;
        gallery) words_here="--out --scale --window --help" ;;
        update)
            case $sub in
                "") words_here="check --help" ;;
                check) words_here="--json --help" ;;
                *) words_here="--help" ;;
            esac
            ;;
        *) words_here="--help" ;;
    esac
    COMPREPLY=($(compgen -W "$words_here" -- "$cur"))
} &&
    complete -F _quorvel quorvel
