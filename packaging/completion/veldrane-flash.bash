# bash completion for veldrane-flash: commands, options, ports from `veldrane-flash ports`
# and firmware packages (.vfp).

_veldrane_flash_packages() {
    local IFS=$'\n'
    # Folders to walk into, and packages whatever the case of their extension.
    COMPREPLY+=($(compgen -d -S / -- "$1") $(compgen -f -X '!*.[vV][fF][pP]' -- "$1"))
    compopt -o nospace -o filenames 2>/dev/null
}

_veldrane_flash() {
    local cur prev words cword
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    local command= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        check | ports | program | station | report) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
    --port)
        local IFS=$'\n' ports
        ports=$("${COMP_WORDS[0]}" ports --json 2>/dev/null |
            grep -o '"port": *"[^"]*"' | sed 's/^"port": *"//; s/"$//')
        COMPREPLY=($(compgen -W "$ports" -- "$cur"))
        return ;;
    --program-folder)
        COMPREPLY=($(compgen -d -- "$cur"))
        compopt -o filenames 2>/dev/null
        return ;;
    --micro-kernel | --record | --slots)
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return ;;
    --bit-rate)
        COMPREPLY=($(compgen -W "9600 19200 38400 57600 115200 230400" -- "$cur"))
        return ;;
    --max | --database | --shift-start)
        return ;;
    esac

    local options
    case $command in
    "") COMPREPLY=($(compgen -W "check ports program station report --help --version" -- "$cur")); return ;;
    check) options="--json --program-folder --help" ;;
    ports) options="--json --help" ;;
    program) options="--port --all-bridges --boot-mode --micro-kernel --program-folder --bit-rate
                      --allow-unsigned --verbose -v --quiet -q --json --help" ;;
    station) options="--record --database --slots --station-id --bit-rate --program-folder
                      --allow-unsigned --max --json --skip-present --help" ;;
    report) options="--record --database --shift-start --json --csv --help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command != ports && $command != report ]]; then
        _veldrane_flash_packages "$cur"
    fi
}

complete -F _veldrane_flash veldrane-flash
