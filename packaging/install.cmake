# Installing the program folder and making the Debian package.
#
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARROW_TESTS=OFF
#   cmake --build build/release
#   sudo cmake --install build/release          # /opt/varrow, links in /usr/local/bin
#   (cd build/release && cpack -G DEB)           # varrow_<version>_<arch>.deb
#
# The program runs from one self-contained folder: the binaries, SetupData/ and web/ side by
# side, as it looks for them beside its executable (the links in the bin folder lead there).

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/varrow CACHE PATH "Where the program folder is installed" FORCE)
endif()
set(VARROW_LINK_DIR /usr/local/bin CACHE PATH "Where cmake --install puts links to the programs")

set(varrow_programs varrow-cli varrow-sim)
if(TARGET varrow)
  list(APPEND varrow_programs varrow)
endif()

# Component "program": the folder itself.
install(TARGETS ${varrow_programs} RUNTIME DESTINATION . COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/SetupData/Setup.ini DESTINATION SetupData COMPONENT program)
if(TARGET varrow)
  # The wizard's pictures, drawn at build time into the program folder of the build.
  install(DIRECTORY ${VARROW_PROGRAM_DIR}/SetupData/ DESTINATION SetupData COMPONENT program)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/web)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/ DESTINATION web COMPONENT program)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/60-varrow.rules DESTINATION udev COMPONENT program)

# Links to the programs, made at install time; `dir` is outside the prefix, so DESTDIR is
# honoured by hand.
function(varrow_install_links dir component)
  set(code "")
  foreach(program IN LISTS varrow_programs)
    string(APPEND code "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${dir}\")
      file(REMOVE \"\$ENV{DESTDIR}${dir}/${program}\")
      file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/${program}\" \"\$ENV{DESTDIR}${dir}/${program}\" SYMBOLIC)
      message(STATUS \"Link: \$ENV{DESTDIR}${dir}/${program} -> \${CMAKE_INSTALL_PREFIX}/${program}\")")
  endforeach()
  install(CODE "${code}" COMPONENT ${component} ${ARGN})
endfunction()

# Component "links": cmake --install only.
varrow_install_links(${VARROW_LINK_DIR} links)

# The wizard's desktop entry and icon, under `share` where desktops look for them.
set(VARROW_SHARE_DIR /usr/local/share CACHE PATH "Where cmake --install puts the desktop entry and the icon")
function(varrow_install_desktop share component)
  if(NOT TARGET varrow)
    return()
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/desktop/varrow.desktop DESTINATION ${share}/applications
          COMPONENT ${component} ${ARGN})
  install(FILES ${VARROW_PROGRAM_DIR}/SetupData/varrow.png DESTINATION ${share}/icons/hicolor/64x64/apps
          COMPONENT ${component} ${ARGN})
endfunction()
varrow_install_desktop(${VARROW_SHARE_DIR} links)

# Component "deb": what only the package carries, in the places Debian gives packages: links in
# /usr/bin, the udev rule where udev reads packaged rules, the desktop entry and icon in /usr/share.
varrow_install_links(/usr/bin deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/60-varrow.rules DESTINATION /lib/udev/rules.d COMPONENT deb
        EXCLUDE_FROM_ALL)
varrow_install_desktop(/usr/share deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME varrow)
set(CPACK_PACKAGE_VENDOR "Varrow")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Updates the contents of receipt and kiosk printers over serial, USB and Ethernet")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/varrow)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Varrow maintainers <varrow@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
find_program(VARROW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VARROW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
# The settings file is the user's to edit: an upgrade keeps it.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${CPACK_PACKAGING_INSTALL_PREFIX}/SetupData/Setup.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
