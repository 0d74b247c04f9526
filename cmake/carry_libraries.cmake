# Copies the shared libraries an executable needs, other than the C library's
# own and the compiler's runtime, into a folder beside it (BIN/lib), so that
# a machine with only the C library installed runs it: crosscheck on compute
# nodes, found there through its $ORIGIN/lib run path.
#
#   cmake -DEXECUTABLE=path -DDESTINATION=dir -P carry_libraries.cmake
if(NOT EXECUTABLE OR NOT DESTINATION)
  message(FATAL_ERROR "carry_libraries: EXECUTABLE and DESTINATION are required")
endif()
# The libraries carried before would be found again through the run path:
# they are looked up afresh where the system keeps them.
file(REMOVE_RECURSE ${DESTINATION})
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${EXECUTABLE}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  # Every Linux has these; the sanitizers' runtimes belong to the build machine.
  PRE_EXCLUDE_REGEXES "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libpthread\\.so"
                      "^libdl\\.so" "^librt\\.so" "^libresolv\\.so" "^libutil\\.so"
                      "^libasan\\.so" "^libubsan\\.so" "^liblsan\\.so" "^libtsan\\.so"
  POST_EXCLUDE_REGEXES ".*/ld-linux[^/]*$")
if(unresolved)
  message(FATAL_ERROR "carry_libraries: ${EXECUTABLE} needs libraries not found: ${unresolved}")
endif()
file(MAKE_DIRECTORY ${DESTINATION})
foreach(library IN LISTS resolved)
  # The name the executable asks for, holding the real file's bytes.
  get_filename_component(name ${library} NAME)
  file(REAL_PATH ${library} real)
  file(COPY_FILE ${real} ${DESTINATION}/${name})
endforeach()
