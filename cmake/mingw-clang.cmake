# Debian's clang for a mingw-w64 target, over the headers and libraries of the
# GCC mingw-w64 packages: the mingw-w64 SDK, and GCC's posix runtime for the
# C++ headers, libgcc and libstdc++ (the test programs). clang does not
# recognise Debian's GCC folder ("12-posix"), so the toolchain names it: it is
# where the posix GCC keeps its libgcc.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MVB_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MVB_MINGW_TRIPLE})

execute_process(COMMAND ${MVB_MINGW_TRIPLE}-gcc-posix -print-libgcc-file-name
  OUTPUT_VARIABLE _mvb_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _mvb_status)
if(NOT _mvb_status EQUAL 0 OR NOT EXISTS "${_mvb_libgcc}")
  message(FATAL_ERROR "${MVB_MINGW_TRIPLE}-gcc-posix is needed for its runtime (package g++-mingw-w64)")
endif()
get_filename_component(MVB_MINGW_GCC_DIR "${_mvb_libgcc}" DIRECTORY)
set(_mvb_sdk_include "/usr/${MVB_MINGW_TRIPLE}/include")
set(_mvb_cxx_include "${MVB_MINGW_GCC_DIR}/include/c++")

# Only these headers: none of the build machine's own, whatever clang's
# defaults are. The SDK comes after clang's own headers, as for GCC.
# GCC's libstdc++ keeps its thread_local variables (std::call_once's) in
# emulated TLS, so clang's C++ must too.
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter ${_mvb_sdk_include}")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -nostdinc++ -nostdlibinc -isystem ${_mvb_cxx_include} -isystem ${_mvb_cxx_include}/${MVB_MINGW_TRIPLE} -isystem ${_mvb_cxx_include}/backward -idirafter ${_mvb_sdk_include}")
# The compile flags come along on the link line, where they are unused.
set(_mvb_link "-L${MVB_MINGW_GCC_DIR} -Qunused-arguments")
# The test programs: libstdc++ of the posix thread model calls winpthreads,
# which GCC's driver links by itself. GNU ld warns on every type name that
# clang's objects and GCC's libstdc++ both carry, padded differently; lld
# takes either copy without a word. (The DLL links no libstdc++ and stays on
# GNU ld, as in the GCC build.)
# -B: GCC's crtbegin.o and crtend.o, not the SDK's empty ones, so that on x86
# the programs register their DWARF unwind tables and exceptions are caught.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_mvb_link} -B${MVB_MINGW_GCC_DIR} -pthread -fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_mvb_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_mvb_link}")
