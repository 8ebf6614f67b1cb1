# Run by cmake --install after the files are copied (see cmake/install.cmake):
# the service account, the owners and modes of the installation, the setgid
# bits of the operator programs that need the data, the root-owned
# configuration from which those programs take the instance's paths, and the
# data and log folders that only the service account and group may use.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# The absolute lib/ of this prefix at the end of every run path (see
# cmake/install.cmake), for the setgid programs, whose loader takes no $ORIGIN.
foreach(f ${CMAKE_INSTALL_MANIFEST_FILES})
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    file(RPATH_CHANGE FILE "${f}" OLD_RPATH "\$ORIGIN/../lib:\$ORIGIN:${ZIBOL_RPATH_PLACEHOLDER}"
         NEW_RPATH "\$ORIGIN/../lib:\$ORIGIN:${CMAKE_INSTALL_PREFIX}/lib")
  endif()
endforeach()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message(WARNING "Not installed as root: the service account, owners and setgid bits are not set in ${prefix}")
  return()
endif()

function(zibol_run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The instance's groups (its kernel objects are theirs) come before the
# service account, which joins zibolsys.
foreach(g zibolsys zibollpp)
  execute_process(COMMAND getent group ${g} OUTPUT_QUIET RESULT_VARIABLE missing)
  if(missing)
    zibol_run(groupadd ${g})
  endif()
endforeach()
zibol_run(bash -c "source '${ZIBOL_SOURCE_DIR}/scripts/setup.sh' && setup_service_account '${ZIBOL_SERVICE_USER}' '${ZIBOL_SERVICE_GROUP}'")

# The installation: root's, readable by all, changed by nobody else; the
# setgid programs trust their folder and its configuration for that.
zibol_run(chown -R root:root "${prefix}")
zibol_run(chmod -R u+rwX,go+rX,go-w "${prefix}")
file(MAKE_DIRECTORY "${prefix}/etc")
file(WRITE "${prefix}/etc/zibol.conf"
  "# The paths of the installed instance for its setgid programs, which take no\n"
  "# path from an operator's environment. Only root may change this file.\n"
  "QRX_PATH=${CMAKE_INSTALL_PREFIX}\n"
  "RDX_HOME=${ZIBOL_DATA_DIR}/rdx\n"
  "QRX_LOG_DIR=${ZIBOL_LOG_DIR}\n"
  "QRX_OBJ_DIR=${ZIBOL_OBJ_DIR}\n"
  "HELP=${CMAKE_INSTALL_PREFIX}/help\n"
  "QRX_GUI_DIR=${CMAKE_INSTALL_PREFIX}/gui\n"
  "QRX_SERVICE_USER=${ZIBOL_SERVICE_USER}\n"
  "QRX_ZOV_STORAGE_KEY_FILE=${ZIBOL_DATA_DIR}/storage.key\n")
zibol_run(chown root:root "${prefix}/etc" "${prefix}/etc/zibol.conf")
zibol_run(chmod 0755 "${prefix}/etc")
zibol_run(chmod 0644 "${prefix}/etc/zibol.conf")
# The GUI scripts that root lays there drive the operator programs; their
# transcripts are made there by the setgid programs.
file(MAKE_DIRECTORY "${prefix}/gui")
zibol_run(chown "root:${ZIBOL_SERVICE_GROUP}" "${prefix}/gui")
zibol_run(chmod 2770 "${prefix}/gui")
# What the uninstaller (bin/zibolrm) removes: the files of this installation.
string(REPLACE ";" "\n" manifest "${CMAKE_INSTALL_MANIFEST_FILES}")
file(WRITE "${prefix}/etc/install.manifest" "${manifest}\n")
zibol_run(chmod 0644 "${prefix}/etc/install.manifest")
foreach(p ${ZIBOL_SETGID_PROGRAMS})
  if(EXISTS "${prefix}/bin/${p}")
    # chgrp clears the setgid bit, so the mode comes after it.
    zibol_run(chgrp "${ZIBOL_SERVICE_GROUP}" "${prefix}/bin/${p}")
    zibol_run(chmod 2755 "${prefix}/bin/${p}")
  endif()
endforeach()

# The data (databases, the password, padding and key files, dumps) and the
# logs: the service account's, its group's, nothing for others; new files
# take the folder's group.
foreach(d "${ZIBOL_DATA_DIR}" "${ZIBOL_DATA_DIR}/rdx" "${ZIBOL_LOG_DIR}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${d}")
  zibol_run(chown -R "${ZIBOL_SERVICE_USER}:${ZIBOL_SERVICE_GROUP}" "$ENV{DESTDIR}${d}")
  zibol_run(chmod -R o-rwx "$ENV{DESTDIR}${d}")
  zibol_run(chmod 2770 "$ENV{DESTDIR}${d}")
endforeach()
# The named kernel objects: made for the instance's group, sticky so that no
# process of the group removes or replaces another's object.
file(MAKE_DIRECTORY "$ENV{DESTDIR}${ZIBOL_OBJ_DIR}")
zibol_run(chown "${ZIBOL_SERVICE_USER}:zibolsys" "$ENV{DESTDIR}${ZIBOL_OBJ_DIR}")
zibol_run(chmod 3770 "$ENV{DESTDIR}${ZIBOL_OBJ_DIR}")
