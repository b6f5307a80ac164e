# False warnings of g++ 12's optimiser inside the standard library's headers,
# silenced for the one diagnostic in the one file where they arise. Included
# at the end of the top-level CMakeLists.txt, once every folder is known.
# g++ 13 no longer gives them; other compilers are left alone.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13))
  return()
endif()

# discovery_false_warning(<diagnostic> <CMake folder of the target> <file in it>)
function(discovery_false_warning diagnostic directory file)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/${directory}/${file} DIRECTORY ${CMAKE_SOURCE_DIR}/${directory}
    APPEND PROPERTY COMPILE_OPTIONS -Wno-${diagnostic})
endfunction()

# -Wrestrict in char_traits.h (memcpy "may overlap"): at -O3, g++ 12 inlines
# operator+(const char*, std::string&&), which inserts the literal at the front
# of the string, and then reasons about a copy of about 2^63 bytes at offset -3
# on a path it cannot rule out but that never runs (the length it assumes is
# larger than any string). The strings in these files are ordinary texts.
discovery_false_warning(restrict src platform/ini_file.cpp)
discovery_false_warning(restrict src snmp/address.cpp)

if(BUILD_TESTING)
  # The same -Wrestrict of operator+(const char*, std::string&&) as above.
  discovery_false_warning(restrict tests/lab agent_config.cpp)
  discovery_false_warning(restrict tests/platform ini_file_test.cpp)
  discovery_false_warning(restrict tests/platform ini_writer.cpp)
  discovery_false_warning(restrict tests/platform registry_test.cpp)
  discovery_false_warning(restrict tests/snmp dev_snmp_test.cpp)
  discovery_false_warning(restrict tests/store id_file_cipher_test.cpp)
  discovery_false_warning(restrict tests/store settings_locations_test.cpp)
  discovery_false_warning(restrict tests/tools reg_command_test.cpp)
  discovery_false_warning(restrict bench farm_discovery_bench.cpp)
endif()
