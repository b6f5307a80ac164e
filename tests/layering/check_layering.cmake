# Each folder of src/ is one layer; a file may include its own layer and the
# layers below it, never one above. A module under modules/<name>/ may include
# the layers its own CMakeLists.txt links (and those below them); the
# programs under tools/ may include any layer. Includes are read in both
# forms, "layer/x.h" and <layer/x.h>; a "../" include is refused everywhere,
# since it hides which layer it reaches. Run as
#   cmake -DSOURCE_DIR=<top of the tree> -P check_layering.cmake
# It prints every forbidden include and fails when there is one.
cmake_minimum_required(VERSION 3.25)
set(layers platform config caller snmp store discovery ui api)

# The library each layer builds, as a module's CMakeLists.txt names it.
set(library_platform discovery_platform)
set(library_config discovery_config)
set(library_caller discovery_caller)
set(library_snmp discovery_snmp)
set(library_store discovery_store)
set(library_discovery discovery_engine)
set(library_ui discovery_ui)
set(library_api discovery_api discovery_exports Discovery)

# Headers of constants and declarations only, which a module compiles against
# without linking their layer ("<module>:<header>"): the protocol codes, and
# the cipher interface that the cipher module itself implements.
set(header_only_includes
  snmpv3_support:snmp/protocol_codes.h
  snmpv3_support:snmp/protocol_names.h
  id_file_cipher:snmp/protocol_codes.h
  id_file_cipher:snmp/protocol_names.h
  id_file_cipher:store/id_file_cipher.h)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(violations 0)
set(checked 0)

# check_file(<file> <highest layer rank allowed> <module name or "">)
function(check_file file allowedRank module)
  math(EXPR count "${checked} + 1")
  set(checked ${count} PARENT_SCOPE)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  set(found ${violations})
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" included "${line}")
    if(included MATCHES "(^|/)\\.\\./")
      message(SEND_ERROR "${shown}: includes ${included} by a relative path; name it from src/ (layer/x.h)")
      math(EXPR found "${found} + 1")
      continue()
    endif()
    # Only headers of src/ count; the public headers under include/ and the
    # system's are below every layer.
    if(NOT EXISTS "${SOURCE_DIR}/src/${included}")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" folder "${included}")
    list(FIND layers "${folder}" includedRank)
    if(includedRank EQUAL -1)
      message(SEND_ERROR "${shown}: includes ${included} from src/${folder}, which is no layer")
      math(EXPR found "${found} + 1")
    elseif(includedRank GREATER allowedRank AND NOT "${module}:${included}" IN_LIST header_only_includes)
      if(module STREQUAL "")
        message(SEND_ERROR "${shown}: includes ${included} from the higher layer src/${folder}")
      else()
        message(SEND_ERROR "${shown}: the module ${module} includes ${included}, but links no library of src/${folder}")
      endif()
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
  set(violations ${found} PARENT_SCOPE)
endfunction()

function(sources_under folder result)
  file(GLOB_RECURSE files "${folder}/*.h" "${folder}/*.cpp")
  set(${result} ${files} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  sources_under("${SOURCE_DIR}/src/${layer}" files)
  foreach(file IN LISTS files)
    check_file("${file}" ${rank} "")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}/src")
endif()

list(LENGTH layers layerCount)
math(EXPR topRank "${layerCount} - 1")
sources_under("${SOURCE_DIR}/tools" files)
foreach(file IN LISTS files)
  check_file("${file}" ${topRank} "")
endforeach()

# A module's highest layer is the highest whose library any target_link_libraries
# of its CMakeLists.txt names (its own static libraries link the same way).
file(GLOB modules LIST_DIRECTORIES true "${SOURCE_DIR}/modules/*")
foreach(moduleDir IN LISTS modules)
  if(NOT IS_DIRECTORY "${moduleDir}")
    continue()
  endif()
  get_filename_component(module "${moduleDir}" NAME)
  set(linkText "")
  if(EXISTS "${moduleDir}/CMakeLists.txt")
    file(READ "${moduleDir}/CMakeLists.txt" cmakeText)
    string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" linkText "${cmakeText}")
  endif()
  string(REGEX MATCHALL "[A-Za-z_0-9:]+" linked "${linkText}")
  set(allowedRank -1)
  foreach(layer IN LISTS layers)
    list(FIND layers ${layer} rank)
    foreach(library IN LISTS library_${layer})
      if(library IN_LIST linked)
        set(allowedRank ${rank})
      endif()
    endforeach()
  endforeach()
  sources_under("${moduleDir}" files)
  foreach(file IN LISTS files)
    check_file("${file}" ${allowedRank} "${module}")
  endforeach()
endforeach()

message(STATUS "layering: ${checked} files checked, ${violations} forbidden includes")
