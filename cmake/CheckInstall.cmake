# Installs the build into a scratch prefix and checks what the desktop needs from it: the
# program starts from there with its own libraries, and the menu entry names the installed icon.
# Run as: cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE _installed OUTPUT_QUIET)
if(NOT _installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

foreach(_file IN ITEMS bin/solvane share/applications/solvane.desktop
                       share/icons/hicolor/256x256/apps/solvane.png)
  if(NOT EXISTS ${PREFIX}/${_file})
    message(FATAL_ERROR "not installed: ${_file}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/solvane.desktop _entry)
foreach(_line IN ITEMS "Name=Solvane" "Icon=solvane" "Exec=solvane" "Type=Application")
  if(NOT _line IN_LIST _entry)
    message(FATAL_ERROR "the menu entry lacks ${_line}")
  endif()
endforeach()

# Started from the prefix, the program finds the libraries installed beside it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        ${PREFIX}/bin/solvane --version
                RESULT_VARIABLE _ran OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 60)
if(NOT _ran EQUAL 0 OR NOT _out MATCHES "Solvane")
  message(FATAL_ERROR "the installed program did not start: ${_ran}\n${_out}\n${_err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed: ${_out}")
