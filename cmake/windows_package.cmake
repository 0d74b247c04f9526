# The release artifact of the Windows build: a zip of the programs, the
# problems' input validators and the checker (`cpack --preset windows`).

get_property(kit_programs GLOBAL PROPERTY KIT_PROGRAMS)
install(TARGETS ${kit_programs} updown_check RUNTIME DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME contest-kit)
set(CPACK_PACKAGE_VERSION 1.0)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)  # the symbols only make the download larger
include(CPack)
