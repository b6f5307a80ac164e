# Install rules: the library with its ABI version, its private module folder
# (<libdir>/discovery: the modules and the spooler library it links), its data
# folder (<datadir>/discovery: the help file it loads), the public headers, the
# discovery command with its manual page and bash completion, and the
# pkg-config and CMake package files for hosts that link the library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DISCOVERY_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/discovery)
set(DISCOVERY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Discovery)

# Code linked into a program finds the private module folder from the
# program's folder (see PrivateModuleFolder).
file(RELATIVE_PATH libdir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
target_compile_definitions(discovery_platform PRIVATE DISCOVERY_LIBDIR_FROM_BINDIR="${libdir_from_bindir}")
# The data folder, from the library's folder and from a program's (see
# SharedDataFolder).
file(RELATIVE_PATH datadir_from_libdir ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR})
file(RELATIVE_PATH datadir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
target_compile_definitions(discovery_platform PRIVATE DISCOVERY_DATADIR_FROM_LIBDIR="${datadir_from_libdir}"
  DISCOVERY_DATADIR_FROM_BINDIR="${datadir_from_bindir}")

# Installed files must not point into the build tree. The library and the
# command link the spooler library, which lives in the private folder; the
# loadable modules need nothing of ours.
set_target_properties(Discovery PROPERTIES INSTALL_RPATH "$ORIGIN/discovery")
set_target_properties(discovery PROPERTIES
  INSTALL_RPATH "$ORIGIN/${libdir_from_bindir}:$ORIGIN/${libdir_from_bindir}/discovery")

install(TARGETS Discovery EXPORT DiscoveryTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS DiscoverySpooler LIBRARY DESTINATION ${DISCOVERY_MODULE_DIR})
install(TARGETS DiscoveryLang IdFileCipher SnmpV3Support LIBRARY DESTINATION ${DISCOVERY_MODULE_DIR})
# The dialogs, apart from the library, which links no window toolkit.
install(TARGETS DiscoveryDialogs LIBRARY DESTINATION ${DISCOVERY_MODULE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/help/DiscoveryHelp.html ${CMAKE_SOURCE_DIR}/help/DiscoveryHelp.map
  DESTINATION ${CMAKE_INSTALL_DATADIR}/discovery)
install(FILES
  ${CMAKE_SOURCE_DIR}/include/discovery/Discovery.h
  ${CMAKE_SOURCE_DIR}/include/discovery/Spooler.h
  ${CMAKE_SOURCE_DIR}/include/discovery/win32_types.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/discovery)
install(TARGETS discovery RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/discovery.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion's completionsdir below the prefix, so that a staged or
# private-prefix install needs no bash-completion on the build machine.
install(FILES ${CMAKE_SOURCE_DIR}/tools/discovery/completion/discovery.bash
  DESTINATION share/bash-completion/completions RENAME discovery)

# CMake package: find_package(Discovery) gives Discovery::Discovery.
install(EXPORT DiscoveryTargets NAMESPACE Discovery:: FILE DiscoveryTargets.cmake
  DESTINATION ${DISCOVERY_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DiscoveryConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/DiscoveryConfig.cmake
  INSTALL_DESTINATION ${DISCOVERY_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/DiscoveryConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/DiscoveryConfig.cmake
  ${CMAKE_BINARY_DIR}/package/DiscoveryConfigVersion.cmake
  DESTINATION ${DISCOVERY_CMAKE_DIR})

# pkg-config: written when installing, so that it names the prefix installed
# to (cmake --install --prefix), not the one configured.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(pc_PREFIX "@INSTALL_PREFIX@")
set(pc_template ${CMAKE_BINARY_DIR}/package/discovery.pc.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/discovery.pc.in ${pc_template} @ONLY)
set(pc_file ${CMAKE_BINARY_DIR}/package/discovery.pc)
install(CODE "
  file(READ \"${pc_template}\" pc)
  string(REPLACE \"@INSTALL_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"${pc_file}\" \"\${pc}\")")
install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The machine-wide store folder, made at boot by systemd-tmpfiles (its
# snippets live in lib/, never in a multiarch library folder).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/discovery-tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME discovery.conf)

# The sample configurations, the desktop entry and its icon.
include(${CMAKE_CURRENT_LIST_DIR}/InstallDesktop.cmake)
# The CUPS backend and its settings file.
include(${CMAKE_CURRENT_LIST_DIR}/CupsBackendInstall.cmake)
