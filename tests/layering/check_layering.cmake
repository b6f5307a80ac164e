# Each folder of src/ is one layer; a file may include its own layer and the
# layers below it, never one above. Run as
#   cmake -DSOURCE_DIR=<top of the tree> -P check_layering.cmake
# It prints every include that reaches upwards and fails when there is one.
set(layers platform config caller snmp store discovery ui api)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(violations 0)
set(checked 0)
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      # Only headers of src/ count; the public headers under include/ are
      # below every layer.
      if(NOT EXISTS "${SOURCE_DIR}/src/${included}")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" folder "${included}")
      list(FIND layers ${folder} includedRank)
      if(includedRank EQUAL -1)
        message(SEND_ERROR "${file}: includes ${included} from src/${folder}, which is no layer")
        math(EXPR violations "${violations} + 1")
      elseif(includedRank GREATER rank)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        message(SEND_ERROR "${shown}: src/${layer} includes ${included} from the higher layer src/${folder}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}/src")
endif()
message(STATUS "layering: ${checked} files checked, ${violations} upward includes")
