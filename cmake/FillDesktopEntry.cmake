# Writes the desktop entry `output` from `template`, with @DISCOVERY@ and
# @EXAMPLES@ replaced by the paths `discovery` and `examples`, each quoted as
# one argument of an Exec key: a prefix with a space, a quote, a dollar or a
# percent sign stays one path and never reaches a shell as syntax.

#   cmake -Dtemplate=IN -Doutput=OUT -Ddiscovery=PATH -Dexamples=DIR -P FillDesktopEntry.cmake
cmake_minimum_required(VERSION 3.25)

# Exec's quoting: inside double quotes ", `, $ and \ take a backslash; the
# key's value is then a string, whose backslashes are doubled; % is Exec's
# field code mark.
function(exec_argument path result)
  if(path MATCHES "[\n\r\t]")
    message(FATAL_ERROR "a desktop entry cannot name the path '${path}'")
  endif()
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${result} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

exec_argument("${discovery}" command)
file(READ "${template}" entry)
# The samples' folder is always followed by the archive's name: the folder and
# the name become one quoted argument.
string(REGEX MATCHALL "@EXAMPLES@/[A-Za-z0-9_.-]+" sample_paths "${entry}")
list(REMOVE_DUPLICATES sample_paths)
foreach(sample IN LISTS sample_paths)
  string(REPLACE [[@EXAMPLES@]] "${examples}" path "${sample}")
  exec_argument("${path}" argument)
  string(REPLACE "${sample}" "${argument}" entry "${entry}")
endforeach()
string(REPLACE [[@DISCOVERY@]] "${command}" entry "${entry}")
if(entry MATCHES "@[A-Z]+@")
  message(FATAL_ERROR "${template}: ${CMAKE_MATCH_0} is not filled in")
endif()
file(WRITE "${output}" "${entry}")
