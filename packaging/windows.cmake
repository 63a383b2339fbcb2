# The Windows program folder as a zip: cpack -G ZIP in build/windows makes varrow-<version>-win64.zip
# holding varrow.exe, varrow-cli.exe, SetupData/, web/, the samples and the README, in one folder.
if(TARGET varrow-cli)
  install(TARGETS varrow-cli RUNTIME DESTINATION . COMPONENT program)
endif()
if(TARGET varrow)
  # The wizard with the pictures that the build drew beside it (see src/win32/CMakeLists.txt).
  install(TARGETS varrow RUNTIME DESTINATION . COMPONENT program)
  install(DIRECTORY ${VARROW_PROGRAM_DIR}/SetupData/ DESTINATION SetupData COMPONENT program OPTIONAL
          FILES_MATCHING PATTERN "*.bmp" PATTERN "*.jpg" PATTERN "*.png")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/SetupData/Setup.ini DESTINATION SetupData COMPONENT program)
if(EXISTS ${CMAKE_SOURCE_DIR}/web)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/ DESTINATION web COMPONENT program)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/samples/gvn_sample.QOR_Package ${CMAKE_SOURCE_DIR}/samples/dqe_sample.QOR_Package
              ${CMAKE_SOURCE_DIR}/samples/kiosk_sample.QOR_Package ${CMAKE_SOURCE_DIR}/samples/gvn.template
        DESTINATION samples COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . COMPONENT program)

set(CPACK_PACKAGE_NAME varrow)
set(CPACK_PACKAGE_VENDOR "Varrow")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME varrow-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL program)
include(CPack)

# The installer, varrow-<version>-setup.exe, from packaging/windows/varrow.nsi over the program
# folder as the zip holds it; built with everything else when makensis is there.
find_program(VARROW_MAKENSIS makensis)
if(VARROW_MAKENSIS AND TARGET varrow-cli)
  set(VARROW_SETUP ${CMAKE_BINARY_DIR}/varrow-${PROJECT_VERSION}-setup.exe)
  set(setup_programs varrow-cli)
  if(TARGET varrow)
    list(APPEND setup_programs varrow)
  endif()
  file(GLOB_RECURSE setup_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/* ${CMAKE_SOURCE_DIR}/packaging/SetupData/*
       ${CMAKE_SOURCE_DIR}/packaging/windows/*)
  add_custom_command(
    OUTPUT ${VARROW_SETUP}
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_BINARY_DIR}/installer
            -DMAKENSIS=${VARROW_MAKENSIS} -DVERSION=${PROJECT_VERSION}
            -DSCRIPT=${CMAKE_SOURCE_DIR}/packaging/windows/varrow.nsi -DOUTFILE=${VARROW_SETUP}
            -P ${CMAKE_SOURCE_DIR}/packaging/windows/build_setup.cmake
    DEPENDS ${setup_programs} ${setup_sources} ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/windows.cmake
    COMMENT "Building the installer varrow-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${VARROW_SETUP})
  if(TARGET varrow_win32_program_files)
    add_dependencies(installer varrow_win32_program_files)
  endif()
  if(VARROW_TESTS)
    # Installs silently for everyone and for the current user, runs the installed program and
    # uninstalls, under Wine.
    add_test(NAME installer
             COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/installer.sh ${VARROW_SETUP} ${CMAKE_BINARY_DIR}/installer/stage
                     $<TARGET_FILE:varrow-cli> ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/tests/installer)
    set_tests_properties(installer PROPERTIES TIMEOUT 400
                         ENVIRONMENT "WINEPREFIX=${VARROW_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=winemenubuilder.exe=d")
  endif()
endif()
