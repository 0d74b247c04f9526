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

# Installs Debian packages; sets error_var to the message to stop with, or
# to "" after a successful install.
function(kit_try_install error_var)
  set(command "apt-get install -y ${ARGN}")
  set(${error_var} "" PARENT_SCOPE)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(prefix "")
  if(NOT uid STREQUAL "0")
    set(command "sudo ${command}")
    find_program(KIT_SUDO sudo)
    if(KIT_SUDO)
      execute_process(COMMAND ${KIT_SUDO} -n true RESULT_VARIABLE sudo_denied OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT KIT_SUDO OR sudo_denied)
      set(${error_var} "Missing packages; install them with: ${command}" PARENT_SCOPE)
      return()
    endif()
    set(prefix ${KIT_SUDO})
  endif()
  if(NOT KIT_INSTALL_MISSING)
    set(${error_var} "Missing packages; install them with: ${command}" PARENT_SCOPE)
    return()
  endif()
  message(STATUS "Installing missing Debian packages: ${ARGN}")
  # The package lists are refreshed once per configure run.
  get_property(updated GLOBAL PROPERTY KIT_APT_UPDATED)
  set(failed 0)
  if(NOT updated)
    execute_process(COMMAND ${prefix} env DEBIAN_FRONTEND=noninteractive apt-get update -qq
                    RESULT_VARIABLE failed)
    set_property(GLOBAL PROPERTY KIT_APT_UPDATED TRUE)
  endif()
  if(NOT failed)
    execute_process(COMMAND ${prefix} env DEBIAN_FRONTEND=noninteractive
                            apt-get install -y -qq ${ARGN}
                    RESULT_VARIABLE failed)
  endif()
  if(failed)
    set(${error_var} "Could not install the missing packages; install them with: ${command}"
        PARENT_SCOPE)
  endif()
endfunction()

# Installs Debian packages, or stops configuration with the command that would.
function(kit_install_debian_packages)
  kit_try_install(error ${ARGN})
  if(error)
    message(FATAL_ERROR "${error}")
  endif()
endfunction()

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
