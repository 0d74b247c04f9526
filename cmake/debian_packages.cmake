# Installing Debian packages from CMake: apt-get as root, else through
# passwordless sudo, never when KIT_INSTALL_MISSING is off. Used while
# configuring (install_missing.cmake) and by install_ninja.cmake.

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
