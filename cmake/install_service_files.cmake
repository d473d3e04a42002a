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
# The file the service gives velto: the default file when the build set one, else the
# installation's own (GNUInstallDirs' rule: a /usr prefix keeps its files in /etc).
set(VELTO_SERVICE_CONFIG "${VELTO_DEFAULT_CONFIG}")
if(NOT VELTO_SERVICE_CONFIG)
  if(IS_ABSOLUTE "${VELTO_SYSCONFDIR}")
    set(VELTO_SERVICE_CONFIG "${VELTO_SYSCONFDIR}/velto/velto.ini")
  elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(VELTO_SERVICE_CONFIG "/etc/velto/velto.ini")
  else()
    set(VELTO_SERVICE_CONFIG "${CMAKE_INSTALL_PREFIX}/${VELTO_SYSCONFDIR}/velto/velto.ini")
  endif()
endif()

# The example as that file, only where there is none yet (an install never touches the user's
# credential): every key but verbose commented out, so that nothing is sent anywhere until the
# user writes one, and mode 0600, for the secret it will hold.
set(config "$ENV{DESTDIR}${VELTO_SERVICE_CONFIG}")
if(EXISTS "${config}")
  message(STATUS "Keeping: ${config}")
else()
  message(STATUS "Installing: ${config}")
  file(READ "${VELTO_SOURCE}/dist/velto.ini" text)
  string(REGEX REPLACE "\n([A-Za-z_]+[ \t]*=)" "\n; \\1" text "\n${text}")
  string(REGEX REPLACE "\n; (verbose[ \t]*=)" "\n\\1" text "${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  get_filename_component(dir "${config}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${config}" "${text}")
  file(CHMOD "${config}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()

velto_service_file(dist/systemd/velto.service.in "${VELTO_UNIT_DIR}" velto.service)
velto_service_file(dist/openbsd/velto.in "${VELTO_DOCDIR}/openbsd" velto)
