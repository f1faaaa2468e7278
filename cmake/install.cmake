# The install layout: the program folder lib/kovrid holds every program, module and data file of bin/
# (collected from the folder at install time, so a new program needs no entry here), bin/ links to the
# programs a user runs, the desktop entry with its icon, and the documentation. `cpack -G DEB` packs it.
#   cmake --install build/release --prefix P     (DESTDIR is honoured)
set(KV_INSTALL_PROGRAM_DIR lib/kovrid)

install(DIRECTORY ${KV_BIN_DIR}/ DESTINATION ${KV_INSTALL_PROGRAM_DIR} USE_SOURCE_PERMISSIONS
        PATTERN "*_tests" EXCLUDE
        PATTERN "*_tests.version" EXCLUDE
        PATTERN "fuzz_*" EXCLUDE
        PATTERN "*.part" EXCLUDE)

# The installed programs and modules find the libraries beside them: their run path (bin/ of the build
# tree) becomes $ORIGIN, so the folder runs wherever it is installed or copied.
install(CODE "
  file(GLOB kv_files \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KV_INSTALL_PROGRAM_DIR}/*\")
  foreach(f IN LISTS kv_files)
    if(IS_SYMLINK \"\${f}\" OR IS_DIRECTORY \"\${f}\")
      continue()
    endif()
    file(READ \"\${f}\" kv_magic LIMIT 4 HEX)
    if(NOT kv_magic STREQUAL \"7f454c46\")
      continue()
    endif()
    unset(kv_runpath)
    unset(kv_rpath)
    file(READ_ELF \"\${f}\" RUNPATH kv_runpath RPATH kv_rpath CAPTURE_ERROR kv_error)
    foreach(old IN ITEMS \"\${kv_runpath}\" \"\${kv_rpath}\")
      if(old AND NOT old STREQUAL \"\$ORIGIN\")
        file(RPATH_CHANGE FILE \"\${f}\" OLD_RPATH \"\${old}\" NEW_RPATH \"\$ORIGIN\")
      endif()
    endforeach()
  endforeach()
")

# bin/: relative links into the program folder (the programs find their folder through the link).
set(kv_launchers)
foreach(pair kovrid:kovrid_start kvcapture:kvcapture kvdevhost:kvdevhost kvmedia:kvmedia kvelement:kvelement
        kvslides:kvslides kvpix:kvpix kvprint:kvprint)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(TARGET ${target})
    list(APPEND kv_launchers ${name})
  endif()
endforeach()
install(CODE "
  set(kv_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${kv_root}/bin\")
  foreach(name ${kv_launchers})
    message(STATUS \"Installing: \${kv_root}/bin/\${name} -> ../${KV_INSTALL_PROGRAM_DIR}/\${name}\")
    file(CREATE_LINK ../${KV_INSTALL_PROGRAM_DIR}/\${name} \"\${kv_root}/bin/\${name}\" SYMBOLIC)
  endforeach()
")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/kovrid.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kovrid.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/kovrid)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/kovrid/docs)

# The Debian package: its dependencies are the run-time libraries the programs link, found by
# dpkg-shlibdeps (the libraries of the program folder itself are the package's own).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovrid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kovrid")
set(CPACK_PACKAGE_CONTACT "kovrid maintainers <kovrid@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "USB PC camera software: driver, device host and desktop application")
set(CPACK_PACKAGE_DESCRIPTION "The camera's driver on a user-mode platform with a simulated camera, the device
host that shares it, the desktop application with its albums and room watch, the capture plug-in, the
media library and the mail sender. Start it with `kovrid`.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Instead of the ldconfig calls CPack adds for libraries under usr/lib: these are private to lib/kovrid.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Relative to the staged package, where dpkg-shlibdeps runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${KV_INSTALL_PROGRAM_DIR})
if(NOT DEFINED CPACK_DEBIAN_COMPRESSION_TYPE)
  set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
endif()
include(CPack)
