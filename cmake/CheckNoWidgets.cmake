cmake_minimum_required(VERSION 3.21)
# Fails when the program EXE loads Qt's Gui or Widgets library: yunfanrf-cli runs
# where no display is, on Qt Core and Serial Port alone.
#   cmake -DEXE=<program> -P CheckNoWidgets.cmake
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${EXE} RESOLVED_DEPENDENCIES_VAR found
     UNRESOLVED_DEPENDENCIES_VAR missing)
foreach(lib ${found} ${missing})
  if(lib MATCHES "Qt6(Gui|Widgets)")
    message(FATAL_ERROR "${EXE} loads ${lib}")
  endif()
endforeach()
message(STATUS "${EXE}: no Qt Gui or Widgets among its libraries")
