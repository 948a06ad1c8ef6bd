# mvb_dll_symbols(<target>)
# A clang-built DLL gets a PDB beside it, for post-mortem work in the field:
# CodeView debug information, linked by lld, whose debug record in the DLL
# names the PDB by its bare name (not the build folder) and carries its GUID
# and age. -Brepro makes the link time stamp a hash of the output, so a symbol
# store files each build apart and a rebuild gives the same bytes. Asking lld
# for a PDB keeps the mingw runtime's DWARF in the DLL: it is stripped after
# the link (GNU strip would rewrite the time stamp). x86 keeps its frame
# pointers and its PDB goes without frame data (see pdb-drop-frame-data.py),
# or Wine's dbghelp walks the DLL's first frame over and over.
# GCC builds stay as they are: GNU ld's PDB is of no use to a debugger.
function(mvb_dll_symbols target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  find_program(MVB_LLVM_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
  target_compile_options(${target} PRIVATE -g -gcodeview)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -fno-omit-frame-pointer)
  endif()
  set(pdb "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb")
  target_link_options(${target} PRIVATE -fuse-ld=lld "-Wl,--pdb=${pdb}"
    -Wl,--Xlink=-Brepro "-Wl,--Xlink=-pdbaltpath:%_PDB%")
  mvb_lld_export_ordinals(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${MVB_LLVM_OBJCOPY}" --strip-debug "$<TARGET_FILE:${target}>"
    VERBATIM)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${Python3_EXECUTABLE}" "${MVB_ROOT}/cmake/pdb-drop-frame-data.py" "${pdb}"
      VERBATIM)
  endif()
endfunction()
