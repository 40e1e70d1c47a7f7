# The libraries the program opens at their first call (kernel/MSharedLibrary.h) instead of linking
# them are opened by their soname, the name the dynamic loader finds them by. The name is taken
# from the very library the build found the headers of, so that the program asks for the version
# it was compiled against, whatever version the system carries.

# The objdump that reads a library's dynamic section (binutils'; the compiler's tools have one too).
if(CMAKE_OBJDUMP)
  set(KESTOWE_OBJDUMP ${CMAKE_OBJDUMP})
else()
  find_program(KESTOWE_OBJDUMP NAMES objdump llvm-objdump REQUIRED)
endif()

# kestowe_library_soname(<target> <macro> <library>...): compiles <target>'s sources with <macro>
# defined as the text of the soname of the first <library>: an imported library target (its
# location) or the path of a shared library or of a link to one (pkg-config's *_LINK_LIBRARIES,
# find_package's *_LIBRARY). A library without a soname stops the configuration, naming it.
function(kestowe_library_soname target macro)
  list(GET ARGN 0 library)
  if(TARGET ${library})
    get_target_property(location ${library} IMPORTED_LOCATION)
    if(NOT location)
      get_target_property(location ${library} IMPORTED_LOCATION_RELEASE)
    endif()
    set(library ${location})
  endif()
  get_filename_component(file "${library}" REALPATH)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${macro}: the library \"${library}\" the build found is not there.")
  endif()
  execute_process(COMMAND ${KESTOWE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND dump MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\r\n]+)")
    target_compile_definitions(${target} PRIVATE ${macro}="${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "${macro}: the library \"${file}\" has no soname to open it by.")
  endif()
endfunction()
