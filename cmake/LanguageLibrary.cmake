# add_language_library(<target> <strings-file> [OUTPUT_NAME <name>])
#
# Builds a loadable string-table module from a plain-text table (one
# "id = text" entry a line). The module exports one lookup function; the
# module loader's string lookup calls it.
function(add_language_library target strings)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  get_filename_component(strings_abs ${strings} ABSOLUTE)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND langc ${strings_abs} ${generated}
    DEPENDS langc ${strings_abs}
    COMMENT "Compiling string table ${strings}"
    VERBATIM)
  add_library(${target} MODULE ${generated})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${ARG_OUTPUT_NAME})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
