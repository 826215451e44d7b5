# cmake --install: the host program, the C interface's and the control's
# shared libraries, the C header and a pkg-config file, in the GNU places
# under the prefix.
include(GNUInstallDirs)

if(TARGET qzsiphost)
  install(TARGETS qzsiphost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET qzsipctrl)
  install(TARGETS qzsipctrl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET qzsipapi)
  install(TARGETS qzsipapi
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qzsip)

  # From <libdir>/pkgconfig back up to the prefix.
  file(RELATIVE_PATH QZ_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" QZ_PC_TO_PREFIX "${QZ_PC_TO_PREFIX}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/qzsipapi.pc.in
                 ${CMAKE_BINARY_DIR}/qzsipapi.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/qzsipapi.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
