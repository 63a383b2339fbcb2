# The Windows program folder as a zip: cpack -G ZIP in build/windows makes varrow-<version>-win64.zip
# holding varrow-cli.exe, SetupData/, web/, the samples and the README, in one folder.
if(TARGET varrow-cli)
  install(TARGETS varrow-cli RUNTIME DESTINATION . COMPONENT program)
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
