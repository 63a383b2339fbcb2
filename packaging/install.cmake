# Installing the program folder and making the Debian packages.
#
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARROW_TESTS=OFF
#   cmake --build build/release
#   sudo cmake --install build/release           # /opt/varrow, links in /usr/local/bin
#   cmake --install build/release --prefix DIR   # DIR, links in DIR/bin, desktop files in DIR/share
#   (cd build/release && cpack -G DEB)            # varrow-cli_<version>_<arch>.deb and varrow_...
#
# The program runs from one self-contained folder: the binaries, SetupData/ and web/ side by
# side, as it looks for them beside its executable (the links in the bin folder lead there).

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/varrow CACHE PATH "Where the program folder is installed" FORCE)
endif()
# Empty: /usr/local/bin and /usr/local/share for the /opt/varrow folder, else PREFIX/bin and
# PREFIX/share; decided when installing, so that --prefix moves them too.
set(VARROW_LINK_DIR "" CACHE PATH "Where cmake --install puts links to the programs")
set(VARROW_SHARE_DIR "" CACHE PATH "Where cmake --install puts manual pages, completion and desktop files")

set(varrow_core_programs varrow-cli varrow-sim)
set(varrow_man_pages varrow-cli.1 varrow-sim.1)
if(TARGET varrow)
  list(APPEND varrow_man_pages varrow.1)
endif()

# Manual pages and the Debian changelog, compressed as Debian wants them (gzip -9n).
find_program(VARROW_GZIP gzip REQUIRED)
set(varrow_pack_dir ${CMAKE_BINARY_DIR}/packaging)
set(varrow_man_gz)
foreach(page IN LISTS varrow_man_pages)
  add_custom_command(OUTPUT ${varrow_pack_dir}/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${varrow_pack_dir}
                     COMMAND ${VARROW_GZIP} -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page} > ${varrow_pack_dir}/${page}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND varrow_man_gz ${varrow_pack_dir}/${page}.gz)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${varrow_pack_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${varrow_pack_dir}/changelog.gz
                   COMMAND ${VARROW_GZIP} -9nc ${varrow_pack_dir}/changelog > ${varrow_pack_dir}/changelog.gz
                   DEPENDS ${varrow_pack_dir}/changelog VERBATIM)
add_custom_target(varrow_docs ALL DEPENDS ${varrow_man_gz} ${varrow_pack_dir}/changelog.gz)

# Components "core" and "wizard": the program folder. "settings": its default settings file,
# for cmake --install (the packages keep it in /etc/varrow).
install(TARGETS ${varrow_core_programs} RUNTIME DESTINATION . COMPONENT core)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/SetupData/Setup.ini DESTINATION SetupData COMPONENT settings)
if(EXISTS ${CMAKE_SOURCE_DIR}/web)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/ DESTINATION web COMPONENT core)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/60-varrow.rules DESTINATION udev COMPONENT core)
if(TARGET varrow)
  install(TARGETS varrow RUNTIME DESTINATION . COMPONENT wizard)
  # The wizard's pictures, drawn at build time into the program folder of the build (where test
  # runs may also leave a settings file, which is not one of them).
  install(DIRECTORY ${VARROW_PROGRAM_DIR}/SetupData/ DESTINATION SetupData COMPONENT wizard
          PATTERN "*.ini" EXCLUDE)
endif()

# Component "links", cmake --install only: links to the programs, manual pages, bash completion,
# the desktop entry and icon, in places chosen when installing.
set(varrow_links_code "
  # The /opt/varrow folder is the system's, with links and desktop files under /usr/local.
  set(root \"\${CMAKE_INSTALL_PREFIX}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/opt/varrow\")
    set(root /usr/local)
  endif()
  set(link_dir \"${VARROW_LINK_DIR}\")
  set(share_dir \"${VARROW_SHARE_DIR}\")
  if(NOT link_dir)
    set(link_dir \"\${root}/bin\")
  endif()
  if(NOT share_dir)
    set(share_dir \"\${root}/share\")
  endif()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${link_dir}\")
  foreach(program ${varrow_core_programs} $<$<TARGET_EXISTS:varrow>:varrow>)
    file(REMOVE \"\$ENV{DESTDIR}\${link_dir}/\${program}\")
    file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/\${program}\" \"\$ENV{DESTDIR}\${link_dir}/\${program}\" SYMBOLIC)
    message(STATUS \"Link: \$ENV{DESTDIR}\${link_dir}/\${program} -> \${CMAKE_INSTALL_PREFIX}/\${program}\")
  endforeach()
  file(INSTALL DESTINATION \"\${share_dir}/man/man1\" TYPE FILE FILES ${varrow_man_gz})
  file(INSTALL DESTINATION \"\${share_dir}/bash-completion/completions\" TYPE FILE
       FILES \"${CMAKE_SOURCE_DIR}/packaging/completion/varrow-cli\")
  file(INSTALL DESTINATION \"\${share_dir}/bash-completion/completions\" TYPE FILE
       FILES \"${CMAKE_SOURCE_DIR}/packaging/completion/varrow-cli\" RENAME varrow-sim)
  if(\"$<TARGET_EXISTS:varrow>\")
    file(INSTALL DESTINATION \"\${share_dir}/applications\" TYPE FILE
         FILES \"${CMAKE_SOURCE_DIR}/packaging/desktop/varrow.desktop\")
    file(INSTALL DESTINATION \"\${share_dir}/icons/hicolor/64x64/apps\" TYPE FILE
         FILES \"${VARROW_PROGRAM_DIR}/SetupData/varrow.png\")
  endif()
")
install(CODE "${varrow_links_code}" COMPONENT links)

# Components "debcli" and "debwizard": what only the packages carry, where Debian wants it. The
# program folder is /usr/lib/varrow; the links into it are relative.
set(varrow_deb_folder /usr/lib/varrow)
function(varrow_deb_link target link component)
  get_filename_component(dir ${link} DIRECTORY)
  set(made ${varrow_pack_dir}/links${link})
  file(MAKE_DIRECTORY ${varrow_pack_dir}/links${dir})
  file(CREATE_LINK ${target} ${made} SYMBOLIC)
  install(FILES ${made} DESTINATION ${dir} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
function(varrow_deb_docs package component)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${varrow_pack_dir}/changelog.gz
          DESTINATION /usr/share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

foreach(program IN LISTS varrow_core_programs)
  varrow_deb_link(../lib/varrow/${program} /usr/bin/${program} debcli)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/60-varrow.rules DESTINATION /lib/udev/rules.d COMPONENT debcli
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/SetupData/Setup.ini DESTINATION /etc/varrow COMPONENT debcli
        EXCLUDE_FROM_ALL)
install(FILES ${varrow_pack_dir}/varrow-cli.1.gz ${varrow_pack_dir}/varrow-sim.1.gz DESTINATION /usr/share/man/man1
        COMPONENT debcli EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/varrow-cli DESTINATION /usr/share/bash-completion/completions
        COMPONENT debcli EXCLUDE_FROM_ALL)
varrow_deb_link(varrow-cli /usr/share/bash-completion/completions/varrow-sim debcli)
varrow_deb_docs(varrow-cli debcli)

if(TARGET varrow)
  varrow_deb_link(../lib/varrow/varrow /usr/bin/varrow debwizard)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/desktop/varrow.desktop DESTINATION /usr/share/applications
          COMPONENT debwizard EXCLUDE_FROM_ALL)
  install(FILES ${VARROW_PROGRAM_DIR}/SetupData/varrow.png DESTINATION /usr/share/icons/hicolor/64x64/apps
          COMPONENT debwizard EXCLUDE_FROM_ALL)
  install(FILES ${varrow_pack_dir}/varrow.1.gz DESTINATION /usr/share/man/man1 COMPONENT debwizard EXCLUDE_FROM_ALL)
  varrow_deb_docs(varrow debwizard)
endif()

# Two packages: varrow-cli (core, no Qt or X11) and varrow (the wizard, on top of it).
set(CPACK_PACKAGE_NAME varrow)
set(CPACK_PACKAGE_VENDOR "Varrow")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varrow maintainers <maintainers@varrow.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${varrow_deb_folder})
set(CPACK_INSTALL_PREFIX ${varrow_deb_folder})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_CORE_GROUP cli)
set(CPACK_COMPONENT_DEBCLI_GROUP cli)
set(CPACK_COMPONENTS_ALL core debcli)
if(TARGET varrow)
  set(CPACK_COMPONENT_WIZARD_GROUP gui)
  set(CPACK_COMPONENT_DEBWIZARD_GROUP gui)
  list(APPEND CPACK_COMPONENTS_ALL wizard debwizard)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Varrow maintainers <maintainers@varrow.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://varrow.example/")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME varrow-cli)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME varrow)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "update receipt and kiosk printers over serial, USB and Ethernet
varrow-cli updates the contents of receipt and kiosk printers in the field:
firmware, fonts, images, ticket layouts, parameter blocks and plug-ins, over
serial lines, USB printer-class devices and TCP. It finds the printers, reads
what each flash holds, merges a package file into it while keeping the
printer's own calibration, and programs what changed. PLD printers are
reflashed over their serial line, keeping their serial number.

The package also holds varrow-sim, a virtual printer of each kind for trying
everything without hardware, and a udev rule that gives the printers' devices
to the dialout and lp groups.")
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "wizard that updates receipt and kiosk printers
varrow is the desktop wizard of varrow-cli: it finds the printer, takes a
package or firmware file and updates the printer, showing the progress. Its
package manager builds package files and shows the printers' parameter
blocks.")
find_program(VARROW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VARROW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "varrow-cli (= ${PROJECT_VERSION})")
# The settings file is the user's to edit: an upgrade keeps it.
file(WRITE ${varrow_pack_dir}/conffiles "/etc/varrow/Setup.ini\n")
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${varrow_pack_dir}/conffiles ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
