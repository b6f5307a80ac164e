# Install rules of the desktop integration: the sample configurations (each
# XML source with its compiled archive) in <datadir>/discovery/examples, the
# desktop entry that opens the discovery dialog for one of them, and its icon
# in the hicolor theme.
#
# The samples live in the data folder, not under <datadir>/doc: the desktop
# entry runs them, and a system may drop documentation (Debian's packages
# link /usr/share/doc/discovery/examples to this folder).
set(DISCOVERY_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/discovery/examples)
install(FILES ${DISCOVERY_EXAMPLE_FILES} DESTINATION ${DISCOVERY_EXAMPLES_DIR})

foreach(size 48 128)
  install(FILES ${CMAKE_SOURCE_DIR}/res/icons/ambrel-discovery-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ambrel-discovery.png)
endforeach()

# The entry names the installed command and samples by absolute path, so it
# is written when installing, for the prefix installed to (cmake --install
# --prefix), not the one configured.
set(desktop_entry ${CMAKE_BINARY_DIR}/desktop/ambrel-discovery.desktop)
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\"
      \"-Dtemplate=${CMAKE_SOURCE_DIR}/data/ambrel-discovery.desktop.in\" \"-Doutput=${desktop_entry}\"
      \"-Ddiscovery=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/discovery\"
      \"-Dexamples=\${CMAKE_INSTALL_PREFIX}/${DISCOVERY_EXAMPLES_DIR}\"
      -P \"${CMAKE_CURRENT_LIST_DIR}/FillDesktopEntry.cmake\"
    RESULT_VARIABLE filled)
  if(NOT filled EQUAL 0)
    message(FATAL_ERROR \"the desktop entry could not be written\")
  endif()")
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
