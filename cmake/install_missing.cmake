# Lets a plain `cmake --preset ...` work on a fresh Debian machine: when
# find_package finds nothing, the matching Debian package is installed
# (apt-get as root, else through passwordless sudo) and the search retried.
# Where nothing can be installed, configuration stops with one line naming
# the exact command to run. Turn off with -DKIT_INSTALL_MISSING=OFF.
# Loaded before the first project() through CMAKE_PROJECT_TOP_LEVEL_INCLUDES.

option(KIT_INSTALL_MISSING "Install missing Debian packages at configure time" ON)

# The Debian packages that provide each package this project looks for.
set(KIT_DEBIAN_CLI11 libcli11-dev)
set(KIT_DEBIAN_fmt libfmt-dev)
set(KIT_DEBIAN_nlohmann_json nlohmann-json3-dev)
set(KIT_DEBIAN_GTest libgtest-dev libgmock-dev)

include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)

# A macro, so that what find_package sets reaches the caller. Variables are
# named after the package, since finding one package may find others.
macro(kit_provide_dependency method kit_name)
  set(kit_args_${kit_name} ${ARGN})
  list(REMOVE_ITEM kit_args_${kit_name} REQUIRED)
  find_package(${kit_name} ${kit_args_${kit_name}} QUIET BYPASS_PROVIDER)
  set(kit_error_${kit_name} "")
  if(NOT ${kit_name}_FOUND AND DEFINED KIT_DEBIAN_${kit_name})
    kit_try_install(kit_error_${kit_name} ${KIT_DEBIAN_${kit_name}})
  endif()
  if(kit_error_${kit_name})
    # Taken as found so that CMake's own search does not follow with a long
    # message of its own; configuration stops here all the same.
    set(${kit_name}_FOUND TRUE)
    message(FATAL_ERROR "${kit_error_${kit_name}}")
  elseif(NOT ${kit_name}_FOUND)
    find_package(${kit_name} ${ARGN} BYPASS_PROVIDER)
  endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER kit_provide_dependency SUPPORTED_METHODS FIND_PACKAGE)

# A toolchain file may name programs the build runs on the host (a cross
# compiler, an emulator) and the Debian packages that provide them; they are
# installed here, before the first project() looks for its compiler.
if(DEFINED KIT_HOST_PROGRAMS)
  set(kit_missing_programs)
  foreach(program IN LISTS KIT_HOST_PROGRAMS)
    unset(kit_found_program)
    find_program(kit_found_program ${program} NO_CACHE)
    if(NOT kit_found_program)
      list(APPEND kit_missing_programs ${program})
    endif()
  endforeach()
  if(kit_missing_programs)
    message(STATUS "Not found on this machine: ${kit_missing_programs}")
    kit_install_debian_packages(${KIT_HOST_PACKAGES})
  endif()
endif()
