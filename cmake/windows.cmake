# The Windows build (cmake/mingw-w64.cmake): the programs, the problems' input
# validators and the checker, as static .exe files in bin/, with their tests
# run under wine and a zip of the programs as the release artifact.

# Wine runs every Windows program of the build: in a private prefix inside
# the build folder (created once, below), quietly, without asking to install
# wine's .NET and browser add-ons, and in a UTF-8 locale, so that arguments
# handed over in UTF-8 reach the programs in their code page (Windows-1252).
find_program(KIT_WINE wine REQUIRED)
find_program(KIT_WINESERVER wineserver REQUIRED)
find_program(KIT_ENV env REQUIRED)
set(KIT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(KIT_WINE_ENV WINEPREFIX=${KIT_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
                 LC_ALL=C.UTF-8)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KIT_ENV} ${KIT_WINE_ENV} ${KIT_WINE})

foreach(dir IN LISTS kit_program_dirs ITEMS tools/checkers)
  add_subdirectory(${dir})
endforeach()
add_kit_target()
get_property(kit_programs GLOBAL PROPERTY KIT_PROGRAMS)

include(CTest)
if(BUILD_TESTING)
  # The first start of wine in a new prefix takes seconds: it is done once,
  # at build time, and waits for wine's server to end so that the prefix is
  # complete before any test uses it.
  add_custom_command(OUTPUT ${KIT_WINE_PREFIX}/system.reg
    COMMAND ${KIT_ENV} ${KIT_WINE_ENV} ${KIT_WINE} wineboot --init
    COMMAND ${KIT_ENV} ${KIT_WINE_ENV} ${KIT_WINESERVER} --wait
    COMMENT "Creating the wine prefix of the tests")
  add_custom_target(wine_prefix ALL DEPENDS ${KIT_WINE_PREFIX}/system.reg)

  # A probe of the large stack, for the tests of the platform layer.
  add_executable(stack_probe ${PROJECT_SOURCE_DIR}/tests/support/stack_probe.cpp)
  target_link_libraries(stack_probe PRIVATE platform)
  target_link_options(stack_probe PRIVATE -static)

  # GoogleTest is not built for Windows: the programs' own tests are built
  # for this host, as a project of their own, and run the .exe files through
  # the emulator, expecting the platform's line ends and exit statuses.
  set(kit_test_areas support generators walkgen primes map tableau cycle updown radix validators
                     textmode)
  set(kit_host_tests ${CMAKE_BINARY_DIR}/host-tests)
  include(ExternalProject)
  ExternalProject_Add(host_tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${kit_host_tests}
    CMAKE_CACHE_ARGS
      -DKIT_TESTED_BIN_DIR:PATH=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
      -DKIT_TESTED_SYSTEM:STRING=Windows
      -DKIT_TESTED_SUFFIX:STRING=.exe
      -DKIT_TEST_EMULATOR:STRING=${CMAKE_CROSSCOMPILING_EMULATOR}
      -DKIT_TEST_AREAS:STRING=${kit_test_areas}
      -DKIT_INSTALL_MISSING:BOOL=${KIT_INSTALL_MISSING}
      -DCMAKE_PROJECT_TOP_LEVEL_INCLUDES:FILEPATH=${PROJECT_SOURCE_DIR}/cmake/install_missing.cmake
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  add_dependencies(host_tests ${kit_programs} stack_probe wine_prefix)

  # Every test under wine shares one wine server, started before the first
  # and ended after the last.
  foreach(action start stop)
    add_test(NAME wine.${action}
      COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DWINESERVER=${KIT_WINESERVER} -DWINE=${KIT_WINE}
              "-DWINE_ENV=${KIT_WINE_ENV}" -DWARM_UP=$<TARGET_FILE:walkgen>
              -P ${PROJECT_SOURCE_DIR}/cmake/wine_session.cmake)
  endforeach()
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

  # CTest reads the host project's test lists as its own; before the build
  # has made them, a single test says so.
  set(kit_host_lists "")
  foreach(area IN LISTS kit_test_areas)
    set(list ${kit_host_tests}/tests/${area}/CTestTestfile.cmake)
    string(APPEND kit_host_lists "if(EXISTS \"${list}\")\n  include(\"${list}\")\n"
           "else()\n  add_test(${area}_tests_NOT_BUILT ${area}_tests_NOT_BUILT)\nendif()\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/host_tests.cmake "${kit_host_lists}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/host_tests.cmake)
endif()

include(cmake/windows_package.cmake)
