# Run at install time: writes the systemd unit and the rc.d script naming the daemon where this
# installation puts it, so that `cmake --install --prefix` and DESTDIR are both honoured.
function(velto_service_file template dir name)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(to "$ENV{DESTDIR}${dir}/${name}")
  message(STATUS "Installing: ${to}")
  configure_file("${VELTO_SOURCE}/${template}" "${to}" @ONLY)
  file(CHMOD "${to}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(CMAKE_INSTALL_FULL_SBINDIR "${VELTO_SBINDIR}")
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_FULL_SBINDIR}")
  set(CMAKE_INSTALL_FULL_SBINDIR "${CMAKE_INSTALL_PREFIX}/${VELTO_SBINDIR}")
endif()
velto_service_file(dist/systemd/velto.service.in "${VELTO_UNIT_DIR}" velto.service)
velto_service_file(dist/openbsd/velto.in "${VELTO_DOCDIR}/openbsd" velto)
