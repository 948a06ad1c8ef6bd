# mvb_lean_dll(<target>)
# Builds a Windows DLL that carries only its own code and the mingw-w64 DLL
# startup: no exceptions, no RTTI, no C++ runtime library (the target supplies
# the few runtime functions it needs, see src/module/DllRuntimeSupport.cpp), sections
# that nothing references dropped, optimised for size. A statically linked
# libstdc++/winpthreads loses a TLS slot, handles and memory on every unload of
# the DLL, and the host process dies after about a thousand loads. The test
# programs keep the default flags and runtime.
function(mvb_lean_dll target)
  target_compile_options(${target} PRIVATE -Oz -fno-exceptions -fno-rtti)
  # A section per function and per object lets the linker drop the
  # unreferenced ones, but GCC's assembler pads each such section to 16 bytes,
  # which costs more than it drops here; clang packs them. GCC also aligns
  # larger objects beyond what the ABI asks, in padding of its own.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  else()
    target_compile_options(${target} PRIVATE -malign-data=abi)
  endif()
  # Linked by the C driver, so that no libstdc++ comes with it.
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C PREFIX "")
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  # Symbols stay in the build tree's objects; the shipped file goes without them.
  target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # No exception passes through the DLL and x86 unwinds by frame-based SEH:
    # the DWARF unwind tables would only take space.
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables)
    # The .def names the __stdcall exports undecorated, as the COM loader looks them up.
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  endif()
endfunction()

# mvb_absolute_sources(<out-var> <target>...)
# The source files of the given targets, with absolute paths, so another
# target can compile them with flags of its own.
function(mvb_absolute_sources out)
  set(result "")
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      list(APPEND result "${source}")
    endforeach()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()
