# What the discovery command's --help texts say about its command line, for
# the checks of the manual page and of the bash completion. Sourced; every
# function takes the command's path first and prints one item a line.

# The commands of "discovery --help", in its order.
help_commands() {
    "$1" --help | sed -n '/^commands:/,$ s/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' | awk '!seen[$0]++'
}

# "command operation" for every usage line of "discovery --help" that names an
# operation, "command" alone for the others.
help_command_lines() {
    "$1" --help | sed -n '/^commands:/,$ s/^  \([a-z][a-z-]*\)\( [a-z][a-z-]*\)\{0,1\}\( .*\)\{0,1\}$/\1\2/p' |
        awk '!seen[$0]++'
}

# The long options that "discovery COMMAND --help" names.
help_long_options() {
    "$1" "$2" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

# The short options it lists as "  -X, --long".
help_short_options() {
    "$1" "$2" --help | sed -n 's/^ *\(-[A-Za-z0-9]\), --.*/\1/p' | sort -u
}

# "--option A|B|C" for every option it shows with a fixed set of values; a
# value may end in a number after a hyphen ("SHA-256").
help_value_sets() {
    "$1" "$2" --help |
        grep -o -- '--[a-z][a-z0-9-]* [A-Za-z0-9]\{1,\}\(-[0-9]\{1,\}\)\{0,1\}\(|[A-Za-z0-9]*\(-[0-9]\{1,\}\)\{0,1\}\)\{1,\}' |
        sort -u
}

# The exit codes its "Exit codes:" sentence names.
help_exit_codes() {
    "$1" "$2" --help | sed -n '/^Exit codes:/,$p' | tr '\n' ' ' | grep -oE '(: |, )[0-9]+ ' | tr -dc '0-9\n ' |
        tr -s ' ' '\n' | sed '/^$/d'
}

# The switches of "discovery reg OPERATION /?", lower case.
help_reg_switches() {
    "$1" reg "$2" '/?' | grep -oE '/[A-Za-z?]+' | tr '[:upper:]' '[:lower:]' | sort -u
}
