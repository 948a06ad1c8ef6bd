# mvb_lean_dll(<target> [ENTRY_POINT <function>])
# Builds a Windows DLL that carries only its own code: no exceptions, no RTTI,
# no C++ runtime library (the target supplies the few runtime functions it
# needs, see src/module/DllRuntimeSupport.cpp), sections that nothing
# references dropped, optimised for size. With ENTRY_POINT, no C runtime
# start-up code either: the function named is the DLL's entry point, and only
# the system DLLs are linked (see mvb_lean_dll_system_libraries); without it,
# the mingw-w64 DLL start-up as usual. A statically linked
# libstdc++/winpthreads loses a TLS slot, handles and memory on every unload of
# the DLL, and the host process dies after about a thousand loads. The test
# programs keep the default flags and runtime.
function(mvb_lean_dll target)
  cmake_parse_arguments(PARSE_ARGV 1 lean "" "ENTRY_POINT" "")
  target_compile_options(${target} PRIVATE -Oz -fno-exceptions -fno-rtti)
  if(lean_ENTRY_POINT)
    _mvb_lean_entry_point(${target} ${lean_ENTRY_POINT})
  endif()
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

# The DLL without the C runtime's start-up objects and default libraries: the
# system DLLs' import libraries only, and the compiler's own helper library
# for what code generation may call (stack probes; 64-bit division on x86).
function(_mvb_lean_entry_point target entry)
  set(symbol ${entry})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # __stdcall, three arguments: the decorated name.
    set(symbol _${entry}@12)
  endif()
  # The map beside the DLL says where the entry point's function landed, so
  # that a test can tell the image's entry point is that function.
  target_link_options(${target} PRIVATE -nostdlib -nostartfiles "-Wl,--entry,${symbol}"
    "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  # On ARM64 the platform target brings the import libraries made for exactly
  # what the DLL calls (cmake/arm64-imports).
  if(NOT MVB_ARM64)
    target_link_libraries(${target} PRIVATE kernel32 advapi32 ole32 msvcrt gcc)
  endif()
endfunction()

# mvb_lld_export_ordinals(<target>)
# For a DLL that lld links: lld 14 writes the export table with ordinal base 0
# and an empty slot 0, even when the .def gives ordinals 1 to 4; the rewrite
# makes it base 1 with no empty slot, as every other DLL has.
function(mvb_lld_export_ordinals target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND Python3::Interpreter "${MVB_ROOT}/cmake/pe-export-ordinal-base.py" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

# mvb_dll_entry_facts(<machine-var> <entry-var>)
# What a check of the DLL image expects on this target: the PE machine number,
# and the name its link map gives the entry point, DllEntryPoint (x86's
# __stdcall decoration included; GNU ld's map drops the leading underscore,
# lld's keeps it).
function(mvb_dll_entry_facts machine_var entry_var)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|ARM64|arm64)$")
    set(machine 0xAA64)
    set(entry DllEntryPoint)
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(machine 0x14C)
    if(MVB_MINGW_COMPILER STREQUAL "clang")
      set(entry _DllEntryPoint@12)
    else()
      set(entry DllEntryPoint@12)
    endif()
  else()
    set(machine 0x8664)
    set(entry DllEntryPoint)
  endif()
  set(${machine_var} ${machine} PARENT_SCOPE)
  set(${entry_var} ${entry} PARENT_SCOPE)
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
