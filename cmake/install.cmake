# cmake --install: the installation of an instance's programs for operators
# who may not touch its data. The programs and libraries go to <prefix>/bin and
# <prefix>/lib (with a run path relative to themselves, so that one build
# installs under any prefix), the catalogues, help and samples beside them,
# the instance maker and the uninstaller to bin/; then
# cmake/installperms.cmake makes the service account and sets owners, modes
# and the setgid bits (see README.md, "Installation"). At install time
# ZIBOL_DATA_DIR, ZIBOL_LOG_DIR, ZIBOL_OBJ_DIR, ZIBOL_SERVICE_USER and
# ZIBOL_SERVICE_GROUP in the environment override the cache (the installed-
# instance tests give each installation its own). The target install-set
# builds what the installation takes, without the tests.

set(ZIBOL_SERVICE_USER zibolsvc CACHE STRING "the account the services run under and the data belongs to")
set(ZIBOL_SERVICE_GROUP zibolsvc CACHE STRING "the group of the data; the setgid operator programs run with it")
set(ZIBOL_DATA_DIR /var/lib/zibol CACHE PATH "the instance data folder (RDX_HOME is its rdx/)")
set(ZIBOL_INSTALL_LOG_DIR /var/log/zibol CACHE PATH "the log and trace folder of installed instances")
set(ZIBOL_INSTALL_OBJ_DIR /run/zibol CACHE PATH "the named kernel objects' folder of installed instances")
# Room for the absolute lib/ of an installation's prefix (see zibol_install_rules).
string(REPEAT "x" 160 zibol_room)
set(ZIBOL_RPATH_PLACEHOLDER "/zibol-prefix-${zibol_room}/lib")
set(ZIBOL_USER_EXIT_DIR uexit CACHE STRING
    "the user-exit directory of installed instances (the daemon's XPath), below the prefix or absolute")
# The user exits that come with the system: servers load exits from the
# user-exit directory only, so the default ones go there as well as to lib/.
set(ZIBOL_USER_EXITS hluxsmpl)
# The operator programs that open the databases, the key, padding or password
# files, the logs or a segment of the services' group (the host link's ACT)
# themselves: installed setgid to the service group, each runs the start guard
# of osfacet/setidguard.h first.
set(ZIBOL_SETGID_PROGRAMS menuwndw useradm lgdusers msgconsl diagview printopr slinkop qpurgeut inuserel trcjoinr
    slsadmin stkadmin certadmn rdradmin rsakeygn bkeinmsg bkemaint iccsetui iccardui bkdumper bkbackup custgui
    hlinkopr hlnctl hldstop)

# Every program of bin/ and every shared library of lib/ in the tree (tests,
# fuzzers and helpers have their own output folders and stay out).
# The lists grow in zibol_found_programs and zibol_found_libraries.
function(zibol_collect_installed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(p ${zibol_found_programs})
  set(l ${zibol_found_libraries})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
    if(type STREQUAL "EXECUTABLE" AND (NOT out OR out STREQUAL "${CMAKE_BINARY_DIR}/bin"))
      list(APPEND p ${t})
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(lout ${t} LIBRARY_OUTPUT_DIRECTORY)
      if(NOT lout OR lout STREQUAL "${CMAKE_BINARY_DIR}/lib")
        list(APPEND l ${t})
      endif()
    endif()
  endforeach()
  foreach(s ${subdirs})
    set(zibol_found_programs ${p})
    set(zibol_found_libraries ${l})
    zibol_collect_installed(${s})
    set(p ${zibol_found_programs})
    set(l ${zibol_found_libraries})
  endforeach()
  set(zibol_found_programs ${p} PARENT_SCOPE)
  set(zibol_found_libraries ${l} PARENT_SCOPE)
endfunction()

function(zibol_install_rules)
  set(zibol_found_programs)
  set(zibol_found_libraries)
  zibol_collect_installed(${PROJECT_SOURCE_DIR})
  # bin/ and the user-exit folder find lib/ beside them, lib/ itself. The
  # loader ignores $ORIGIN in a setgid program (and in the libraries it
  # loads), so the run path ends with the absolute lib/ of the prefix given at
  # install time: installperms.cmake writes it over the placeholder, for which
  # the build leaves room.
  set_target_properties(${zibol_found_programs} ${zibol_found_libraries} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../lib;$ORIGIN;${ZIBOL_RPATH_PLACEHOLDER}")
  add_custom_target(install-set)
  # The catalogues, help pages and samples that nls/, help/ and samples/ hold.
  add_dependencies(install-set ${zibol_found_programs} ${zibol_found_libraries} msgcat_catalogues help_pages
    install_data smi_samples api_samples bzvcymsg qvpasswd_catalogue)
  install(TARGETS ${zibol_found_programs} RUNTIME DESTINATION bin)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/zibolinst ${PROJECT_SOURCE_DIR}/scripts/zibolrm DESTINATION bin)
  install(TARGETS ${zibol_found_libraries} LIBRARY DESTINATION lib)
  foreach(x ${ZIBOL_USER_EXITS})
    if(TARGET ${x})
      install(TARGETS ${x} LIBRARY DESTINATION ${ZIBOL_USER_EXIT_DIR} COMPONENT userexits)
    endif()
  endforeach()
  foreach(d nls help samples)
    install(DIRECTORY ${CMAKE_BINARY_DIR}/${d} DESTINATION . USE_SOURCE_PERMISSIONS OPTIONAL)
  endforeach()
  install(CODE "
    set(ZIBOL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(ZIBOL_SERVICE_USER \"${ZIBOL_SERVICE_USER}\")
    set(ZIBOL_SERVICE_GROUP \"${ZIBOL_SERVICE_GROUP}\")
    set(ZIBOL_DATA_DIR \"${ZIBOL_DATA_DIR}\")
    set(ZIBOL_LOG_DIR \"${ZIBOL_INSTALL_LOG_DIR}\")
    set(ZIBOL_OBJ_DIR \"${ZIBOL_INSTALL_OBJ_DIR}\")
    foreach(v ZIBOL_DATA_DIR ZIBOL_LOG_DIR ZIBOL_OBJ_DIR ZIBOL_SERVICE_USER ZIBOL_SERVICE_GROUP)
      if(DEFINED ENV{\${v}})
        set(\${v} \"\$ENV{\${v}}\")
      endif()
    endforeach()
    set(ZIBOL_SETGID_PROGRAMS \"${ZIBOL_SETGID_PROGRAMS}\")
    set(ZIBOL_RPATH_PLACEHOLDER \"${ZIBOL_RPATH_PLACEHOLDER}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/installperms.cmake\")")
endfunction()
