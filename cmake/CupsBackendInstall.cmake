# The CUPS backend: installed as <prefix>/lib/cups/backend/ambrel, where
# Debian's CUPS looks for backends (never a multiarch folder), mode 0755 so
# that cupsd runs it as its unprivileged user; its settings file as
# <sysconfdir>/discovery/cups-backend.conf (a conffile of the package).
set(DISCOVERY_CUPS_BACKEND_DIR lib/cups/backend)
file(RELATIVE_PATH modules_from_backend ${CMAKE_INSTALL_PREFIX}/${DISCOVERY_CUPS_BACKEND_DIR}
  ${CMAKE_INSTALL_FULL_LIBDIR}/discovery)
target_compile_definitions(ambrel PRIVATE DISCOVERY_MODULES_FROM_BACKEND="${modules_from_backend}")
install(TARGETS ambrel RUNTIME DESTINATION ${DISCOVERY_CUPS_BACKEND_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/tools/cups_backend/cups-backend.conf
  DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/discovery)
