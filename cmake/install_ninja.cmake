# cmake -P cmake/install_ninja.cmake
# Installs Ninja (Debian's ninja-build) where it is missing, as configuring
# installs the other packages; fails with the command to run where it cannot.
# scripts/build-kit.sh runs it before generating a fresh build folder.
set(KIT_INSTALL_MISSING ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
find_program(kit_ninja ninja NO_CACHE)
if(NOT kit_ninja)
  kit_install_debian_packages(ninja-build)
endif()
