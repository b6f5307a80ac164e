# bash completion for the discovery command.
#
# Completes the commands, their operations and options, the values of the
# options that take one of a fixed set (in any case, as the command takes
# them), and file and folder names where the command wants them. Works in a
# plain bash; bash-completion's _filedir is used for file names when it is
# loaded. tests/tools/check_completion keeps the tables here in step with the
# command's --help texts.

# The options of each command (the union over its operations when none is
# given yet), and those of them that take a value.
_discovery_options() {
    case $1/$2 in
        discover/*) echo "--config --caller-mode --timeout --ipv4-only --ipv6-only --range --sweep-rate --json --json-lines --verbose --help -4 -6" ;;
        dialog/discover) echo "--config --caller-mode --help" ;;
        dialog/snmp-settings) echo "--config --folder --printer --parent --help" ;;
        dialog/*) echo "--config --caller-mode --folder --printer --parent --help" ;;
        config/compile) echo "--help" ;;
        config/*) echo "--json --help" ;;
        get/*) echo "--version --community --id-file --timeout --json --help" ;;
        model-type/* | controller/*) echo "--json --help" ;;
        id-file/write) echo "--user --auth --priv --tag --help" ;;
        id-file/read) echo "--json --help" ;;
        id-file/*) echo "--user --auth --priv --tag --json --help" ;;
        settings/*) echo "--config --caller-mode --json --help" ;;
    esac
}

_discovery_takes_value() {
    case $1/$2 in
        discover/--config | discover/--caller-mode | discover/--timeout | discover/--range | discover/--sweep-rate) return 0 ;;
        dialog/--config | dialog/--caller-mode | dialog/--folder | dialog/--printer | dialog/--parent) return 0 ;;
        get/--version | get/--community | get/--id-file | get/--timeout) return 0 ;;
        id-file/--user | id-file/--auth | id-file/--priv | id-file/--tag) return 0 ;;
        settings/--config | settings/--caller-mode) return 0 ;;
    esac
    return 1
}

_discovery_operations() {
    case $1 in
        dialog) echo "discover snmp-settings" ;;
        reg) echo "query add delete" ;;
        config) echo "dump compile" ;;
        id-file) echo "write read" ;;
        settings) echo "show" ;;
    esac
}

# reg's switches per operation; /s is a switch of query and takes the
# separator of add.
_discovery_reg_switches() {
    case ${1,,} in
        query) echo "/v /ve /s /?" ;;
        add) echo "/v /ve /t /s /d /f /?" ;;
        delete) echo "/v /ve /va /f /?" ;;
        *) echo "/?" ;;
    esac
}

# Adds the words of $2 that start with $1, ignoring case, each after the
# prefix $3.
_discovery_add_matching() {
    local word
    local -l lower_cur=$1 lower_word
    local -a words
    read -ra words <<<"$2"
    for word in "${words[@]}"; do
        lower_word=$word
        [[ $lower_word == "$lower_cur"* ]] && COMPREPLY+=("$3$word")
    done
}

_discovery_files() {
    local kind=$1 cur=$2 prefix=$3
    if [[ -z $prefix ]] && declare -F _filedir >/dev/null; then
        if [[ $kind == dirs ]]; then _filedir -d; else _filedir; fi
        return
    fi
    compopt -o filenames 2>/dev/null
    local name
    local -a names
    if [[ $kind == dirs ]]; then
        mapfile -t names < <(compgen -d -- "$cur")
    else
        mapfile -t names < <(compgen -f -- "$cur")
    fi
    for name in "${names[@]}"; do COMPREPLY+=("$prefix$name"); done
}

# The value of `option` of `command` (with the prefix `prefix` kept on every
# answer, for --opt=value when '=' does not break words).
_discovery_value() {
    local command=$1 option=$2 cur=$3 prefix=$4
    case $command/$option in
        discover/--caller-mode | dialog/--caller-mode) _discovery_add_matching "$cur" "141 163" "$prefix" ;;
        get/--version) _discovery_add_matching "$cur" "1 2c 3" "$prefix" ;;
        id-file/--auth) _discovery_add_matching "$cur" "MD5 SHA SHA-224 SHA-256 SHA-384 SHA-512" "$prefix" ;;
        id-file/--priv) _discovery_add_matching "$cur" "none DES AES AES-192 AES-256" "$prefix" ;;
        */--config | get/--id-file) _discovery_files files "$cur" "$prefix" ;;
        dialog/--folder) _discovery_files dirs "$cur" "$prefix" ;;
    esac
}

_discovery() {
    COMPREPLY=()
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]} prev=
    ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}

    # The command and its operation, skipping options and their values; an
    # option given as "--opt = value" is three words when '=' breaks words.
    local command='' operation='' word i=1 pending=''
    local -a positional=()
    while ((i < cword)); do
        word=${COMP_WORDS[i]}
        if [[ -n $pending ]]; then
            pending=
            [[ $word == = ]] && pending=yes
        elif [[ $word == --*=* ]]; then
            :
        elif [[ -n $command && $command != reg && $word == -* ]]; then
            _discovery_takes_value "$command" "$word" && pending=yes
        elif [[ -z $command ]]; then
            command=$word
        elif [[ $command == reg && $word == [/-]* ]]; then
            [[ ${word,,} == [/-][vtd] || (${word,,} == [/-]s && ${operation,,} == add) ]] && pending=yes
        else
            [[ ${#positional[@]} -eq 0 && -n $(_discovery_operations "$command") ]] && operation=$word
            positional+=("$word")
        fi
        ((i++))
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _discovery_add_matching "$cur" "--help --version" ""
        else
            _discovery_add_matching "$cur" "discover dialog reg config get model-type controller id-file settings" ""
        fi
        return 0
    fi

    if [[ $command == reg ]]; then
        case ${prev,,} in
            [/-]t) _discovery_add_matching "$cur" "REG_SZ REG_EXPAND_SZ REG_DWORD REG_QWORD REG_BINARY REG_MULTI_SZ" ""; return 0 ;;
            [/-]v | [/-]d) return 0 ;;
            [/-]s) [[ ${operation,,} == add ]] && return 0 ;;
        esac
        if [[ -z $operation ]]; then
            _discovery_add_matching "$cur" "query add delete" ""
        elif [[ $cur == [/-]* || ${#positional[@]} -ge 2 ]]; then
            _discovery_add_matching "${cur/#-//}" "$(_discovery_reg_switches "$operation")" ""
        else
            _discovery_add_matching "$cur" "HKCU HKLM HKEY_CURRENT_USER HKEY_LOCAL_MACHINE" ""
        fi
        return 0
    fi

    # An option's value: "--opt value", "--opt=value" as one word, or
    # "--opt = value" / "--opt =" when '=' breaks words.
    if [[ $cur == --*=* ]]; then
        _discovery_value "$command" "${cur%%=*}" "${cur#*=}" "${cur%%=*}="
        return 0
    fi
    if [[ $cur == = ]] && _discovery_takes_value "$command" "$prev"; then
        _discovery_value "$command" "$prev" "" ""
        return 0
    fi
    if [[ $prev == = ]] && ((cword >= 2)) && _discovery_takes_value "$command" "${COMP_WORDS[cword - 2]}"; then
        _discovery_value "$command" "${COMP_WORDS[cword - 2]}" "$cur" ""
        return 0
    fi
    if _discovery_takes_value "$command" "$prev"; then
        _discovery_value "$command" "$prev" "$cur" ""
        return 0
    fi

    if [[ $cur == -* ]]; then
        _discovery_add_matching "$cur" "$(_discovery_options "$command" "$operation")" ""
        return 0
    fi
    local operations
    operations=$(_discovery_operations "$command")
    if [[ -n $operations && -z $operation ]]; then
        _discovery_add_matching "$cur" "$operations" ""
        return 0
    fi
    # The positional files: config dump FILE, config compile IN.xml OUT.bin,
    # id-file write|read FILE.
    case $command in
        config | id-file) _discovery_files files "$cur" "" ;;
    esac
    return 0
}

complete -F _discovery discovery
