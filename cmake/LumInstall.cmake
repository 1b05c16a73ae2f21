# Where `make install` (and the Debian packages) put the suite:
#   programs               ${CMAKE_INSTALL_BINDIR}
#   companion libraries    ${CMAKE_INSTALL_LIBDIR}/lum  (loaded at load time, or
#                          by name at run time; not for the system's search)
#   shipped files          ${CMAKE_INSTALL_DATADIR}/lum (TBLS/, TNNotice.rtf)
#   headers                ${CMAKE_INSTALL_INCLUDEDIR}/lum
# In the build tree everything sits side by side in <build>/bin. Programs look
# for a companion beside themselves first and then at the installed place,
# found relative to the program file, so a staged install (DESTDIR) works too.
include(GNUInstallDirs)

set(LUM_INSTALL_PRIVLIBDIR ${CMAKE_INSTALL_LIBDIR}/lum)
set(LUM_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/lum)
set(LUM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lum)
file(RELATIVE_PATH LUM_PRIVLIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/lum)
file(RELATIVE_PATH LUM_DATADIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/lum)

# Installed programs find the companion libraries they link through a
# relative run path; installed libraries find each other beside themselves.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${LUM_PRIVLIBDIR_FROM_BINDIR}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/SuitePaths.h.in ${CMAKE_BINARY_DIR}/include/SuitePaths.h @ONLY)
add_library(suitepaths INTERFACE)
target_include_directories(suitepaths INTERFACE ${CMAKE_BINARY_DIR}/include)

# lum_install_program(target...): a program of the suite.
function(lum_install_program)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# lum_install_private_library(target...): a shared library of the suite,
# into the private library folder.
function(lum_install_private_library)
  foreach(t IN LISTS ARGN)
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endforeach()
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${LUM_INSTALL_PRIVLIBDIR})
endfunction()

# lum_install_headers(file...): headers of a library that other programs call.
function(lum_install_headers)
  install(FILES ${ARGN} DESTINATION ${LUM_INSTALL_INCLUDEDIR})
endfunction()

# pkg-config file naming the headers' and the libraries' folders.
configure_file(${CMAKE_CURRENT_LIST_DIR}/lum.pc.in ${CMAKE_BINARY_DIR}/lum.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/lum.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
