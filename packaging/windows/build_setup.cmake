# Builds the installer from a Windows build folder:
#   cmake -DBUILD=DIR -DWORK=DIR -DMAKENSIS=PATH -DVERSION=X.Y.Z -DSCRIPT=varrow.nsi -DOUTFILE=PATH
#         -P build_setup.cmake
# Stages the program folder in WORK/stage (`cmake --install --component program`), writes the
# file lists from it and runs makensis. WORK/install_files.nsh puts every staged file in place;
# WORK/uninstall_files.nsh removes exactly those files and then their folders when they are empty,
# so that the uninstaller never deletes what it did not install, even in a folder that held
# other files.
foreach(name BUILD WORK MAKENSIS VERSION SCRIPT OUTFILE)
  if(NOT ${name})
    message(FATAL_ERROR "build_setup.cmake: ${name} must be set")
  endif()
endforeach()
set(STAGE ${WORK}/stage)
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component program --prefix ${STAGE} --strip
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "build_setup.cmake: staging the program folder failed")
endif()
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)

# NSIS reads '$' as the start of a variable; a quote would end the argument.
function(nsis_quote out text)
  if(text MATCHES "\"")
    message(FATAL_ERROR "build_setup.cmake: a file name with a quote: ${text}")
  endif()
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(install "")
set(uninstall "")
set(folders "")
set(current "-")
foreach(file IN LISTS files)
  get_filename_component(folder ${file} DIRECTORY)
  string(REPLACE "/" "\\" target "${file}")
  nsis_quote(target "${target}")
  nsis_quote(source "${STAGE}/${file}")
  if(NOT folder STREQUAL current)
    string(REPLACE "/" "\\" winFolder "${folder}")
    nsis_quote(winFolder "${winFolder}")
    if(folder STREQUAL "")
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "SetOutPath \"$INSTDIR\\${winFolder}\"\n")
    endif()
    set(current "${folder}")
    # Every folder on the way, so that parents are removed after their children.
    while(NOT folder STREQUAL "")
      list(APPEND folders "${folder}")
      get_filename_component(folder ${folder} DIRECTORY)
    endwhile()
  endif()
  string(APPEND install "File \"${source}\"\n")
  string(APPEND uninstall "Delete \"$INSTDIR\\${target}\"\n")
endforeach()

list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" winFolder "${folder}")
  nsis_quote(winFolder "${winFolder}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${winFolder}\"\n")
endforeach()

file(WRITE ${WORK}/install_files.nsh "${install}")
file(WRITE ${WORK}/uninstall_files.nsh "${uninstall}")

execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DLISTS=${WORK} -DOUTFILE=${OUTFILE} ${SCRIPT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "build_setup.cmake: makensis failed")
endif()
